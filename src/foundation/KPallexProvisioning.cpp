#include "foundation/KPallexProvisioning.h"

#include "foundation/KPallexLog.h"

#include <tolk/tolk.h>

#include <QFile>
#include <QSettings>

#include <sys/stat.h>

namespace {

constexpr int kAccessCodeLength = 32;

bool isWellFormedAccessCode(const QString &code)
{
    if (code.size() != kAccessCodeLength)
        return false;
    for (const QChar c : code) {
        if (c.unicode() > 0x7f || !c.isLetterOrNumber())
            return false;
    }
    return true;
}

// A secret file must be a regular file that only its owner can reach.
bool isPrivateFile(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

} // namespace

KPallexProvisioning KPallexProvisioning::readFile(const QString &path)
{
    KPallexProvisioning provisioning;
    if (path.isEmpty() || !QFile::exists(path))
        return provisioning;
    if (!isPrivateFile(path)) {
        // Without its keys every exchange of every project fails.
        logError(QStringLiteral("KPallexProvisioning::readFile"),
                 QStringLiteral("provisioning file %1 refused: it must be a regular file that "
                                "only its owner may access")
                     .arg(path));
        return provisioning;
    }
    QSettings file(path, QSettings::IniFormat);
    const auto text = [&file](const char *key) {
        return file.value(QLatin1String(key)).toString();
    };
    provisioning.skv = text("keys/skv");
    provisioning.skvTest = text("keys/skvTest");
    provisioning.responseKey = text("keys/responseKey");
    provisioning.responseKeyTest = text("keys/responseKeyTest");
    provisioning.fileKey = text("keys/fileKey");
    provisioning.iv = text("keys/iv");
    const QString accessCode = text("test/accessCode");
    if (isWellFormedAccessCode(accessCode))
        provisioning.accessCode = accessCode;
    else if (!accessCode.isEmpty())
        logInfo(QStringLiteral("KPallexProvisioning::readFile"),
                QStringLiteral("the provisioned test access code is malformed; test mode stays "
                               "off"));
    return provisioning;
}

const KPallexProvisioning &KPallexProvisioning::current()
{
    static const KPallexProvisioning provisioning =
        readFile(tolk::config::value(QStringLiteral("files/provisioning")).toString());
    return provisioning;
}

bool secretsEqual(const QString &a, const QString &b)
{
    // Lengths are not secret (the access code has a fixed one); the contents are compared in
    // full whatever the first difference.
    if (a.size() != b.size())
        return false;
    ushort difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= a.at(i).unicode() ^ b.at(i).unicode();
    return difference == 0;
}
