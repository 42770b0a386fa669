#include "engine/KPallexKeyMaterial.h"

#include <QFileInfo>
#include <QSettings>

#include <tolk/tolk.h>

namespace {

// A text of the wrong length or outside Latin-1 cannot be a key of its kind; it stays empty so
// that the exchange fails with its error instead of working with a key nobody provisioned.
QString keyText(const QSettings &file, const char *name, int length)
{
    const QString text = file.value(QLatin1String(name)).toString();
    if (text.size() != length)
        return QString();
    for (const QChar c : text) {
        if (c.unicode() > 0xff)
            return QString();
    }
    return text;
}

} // namespace

KPallexKeyMaterial KPallexKeyMaterial::readFile(const QString &path)
{
    KPallexKeyMaterial keys;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return keys;
    const QFileDevice::Permissions othersMayRead = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (info.permissions() & othersMayRead)
        return keys;
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(QStringLiteral("keys"));
    keys.skv = keyText(file, "skv", 10);
    keys.skvTest = keyText(file, "skvTest", 10);
    keys.responseKey = keyText(file, "responseKey", 16);
    keys.responseKeyTest = keyText(file, "responseKeyTest", 16);
    keys.fileKey = keyText(file, "fileKey", 16);
    keys.iv = keyText(file, "iv", 16);
    return keys;
}

const KPallexKeyMaterial &KPallexKeyMaterial::provisioned()
{
    static const KPallexKeyMaterial keys =
        readFile(tolk::config::value(QStringLiteral("files/provisioning")).toString());
    return keys;
}
