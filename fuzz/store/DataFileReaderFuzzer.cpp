// Arbitrary bytes as a stored data file: the reader, the header read and the size check must
// refuse them with an error code, never crash, read out of bounds or keep a half-read state.
//
// The first input byte selects the file (new or current) and whether the MD5 text is repaired
// to match the payload the header describes, so that inputs also reach the decryption.
#include "store/KPallexPublicData.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const QByteArray kKey = QByteArrayLiteral("FuzzKeyFuzzKey16");
const QByteArray kIv = QByteArrayLiteral("FuzzIvFuzzIv16!!");
constexpr int kProject = 60;

// A host of its own in a temporary folder, set up before the module reads its environment.
KPallexPublicData &store()
{
    static KPallexPublicData *instance = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/kpallex-fuzz-XXXXXX";
        if (!mkdtemp(root.data()))
            std::abort();
        const QString dir = QString::fromStdString(root);
        QFile config(dir + QStringLiteral("/host.ini"));
        if (!config.open(QIODevice::WriteOnly))
            std::abort();
        config.write("[dirs]\nofficeHome=" + dir.toUtf8() + "/office\n");
        config.close();
        qputenv("KPALLEX_HOST_CONFIG", config.fileName().toUtf8());
        qputenv("KPALLEX_LOCK_DIR", (dir + QStringLiteral("/locks")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir + QStringLiteral("/config")).toUtf8());
        return new KPallexPublicData(QString(), kProject);
    }();
    return *instance;
}

// Makes the stored MD5 text match the payload the header points at, where the lengths fit.
void repairMd5(QByteArray &file)
{
    if (file.size() < 32)
        return;
    const quint64 md5Length = qFromLittleEndian<quint32>(file.constData() + 16);
    const quint64 reserved = qFromLittleEndian<quint32>(file.constData() + 20);
    const quint64 payloadLength = qFromLittleEndian<quint32>(file.constData() + 24);
    if (md5Length != 32 || 64 + reserved + payloadLength != quint64(file.size()))
        return;
    const QByteArray md5 =
        QCryptographicHash::hash(file.mid(int(64 + reserved)), QCryptographicHash::Md5).toHex();
    file.replace(32, 32, md5);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    KPallexPublicData &target = store();
    const uint8_t mode = data[0];
    QByteArray file(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
    if (mode & 1)
        repairMd5(file);
    const bool asNew = mode & 2;
    const QString path = asNew ? target.newFilePath(DataFileKind::Config)
                               : target.currentFilePath(DataFileKind::Config);
    QDir().mkpath(QDir::cleanPath(path + QStringLiteral("/..")));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    out.write(file);
    out.close();

    const QByteArray heldData = target.data();
    const qint64 heldVersion = target.newDataVersion();
    KPallexError error;
    KPallexError detail;
    const bool ok = target.readOriginalData(
        kKey, kIv, &error, &detail,
        asNew ? QStringLiteral("new_v3_%1") : QStringLiteral("old_v3_%1"), DataFileKind::Config);
    // A refused file changes nothing; an accepted one reports no error.
    if (ok == (error.hasError() || detail.hasError()))
        std::abort();
    if (!ok && (target.data() != heldData || target.newDataVersion() != heldVersion))
        std::abort();

    bool fromNew = false;
    target.readHeader(&fromNew, DataFileKind::Config);
    DataFileHeader header;
    KPallexError sizeError;
    target.verifyDataFileSize(&header, &fromNew, &sizeError, DataFileKind::Config);
    QFile::remove(path);
    return 0;
}
