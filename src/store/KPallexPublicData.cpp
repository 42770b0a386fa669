#include "store/KPallexPublicData.h"

#include "KPallexAes.h"
#include "exchange/KPallexPerfScope.h"
#include "foundation/KPallexAesPieces.h"
#include "foundation/KPallexAside.h"
#include "foundation/KPallexLog.h"
#include "foundation/KPallexStoreFile.h"
#include "foundation/KPallexUtils.h"

#include <platform/FileReplace.h>
#include <tolk/tolk.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <future>
#include <limits>

namespace {

const QString kSaveTag = QStringLiteral("KPallexPublicData::saveNewData");
const QString kReadTag = QStringLiteral("KPallexPublicData::readOriginalData");
const QString kReplaceTag = QStringLiteral("KPallexPublicData::replaceData");
const QString kLockFailed = QStringLiteral("FileMutexLocker lock failed");
// The payload's MD5 as lowercase hex text.
constexpr int kMd5TextLength = 32;

void report(KPallexError *error, KPallexError::Error code, const QString &text = QString())
{
    if (error)
        error->setError(code, 0, text);
}

// What a failed save or a refused file means to the user: the data stay old, or are fetched
// again, until it is mended. So it goes to the caller's record and to one Error line, with what
// refused it; a folder at a store name is said as such, as it fails every later try as well.
void refuse(qint64 projectId, const QString &tag, KPallexError *error, KPallexError::Error code,
            const QStringList &paths, const QString &failure)
{
    QString text = failure;
    for (const QString &path : paths) {
        if (QFileInfo(path).isDir()) {
            text = QStringLiteral("the store name %1 is taken by a folder").arg(path);
            break;
        }
    }
    KPallexError record;
    record.setError(code, 0, text);
    logError(projectId, tag, record);
    report(error, code, text);
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Scope lock over a store's file mutex: taken for one whole-file operation, given back on
// every path.
class FileMutexLocker
{
public:
    explicit FileMutexLocker(FileMutex &mutex) : m_mutex(mutex)
    {
        const bool locked = m_mutex.handle().tryLock(m_mutex.waitMs());
        logInfo(QStringLiteral("`anonymous-namespace'::FileMutexLocker::FileMutexLocker"),
                QStringLiteral("file mutex locked for %1 ms is successful %2")
                    .arg(m_mutex.waitMs())
                    .arg(flag(locked)));
    }
    ~FileMutexLocker()
    {
        m_mutex.handle().unlock();
        logInfo(QStringLiteral("`anonymous-namespace'::FileMutexLocker::~FileMutexLocker"),
                QStringLiteral("file mutex unlocked"));
    }
    FileMutexLocker(const FileMutexLocker &) = delete;
    FileMutexLocker &operator=(const FileMutexLocker &) = delete;

    bool isLocked() const { return m_mutex.handle().isLocked(); }

private:
    FileMutex &m_mutex;
};

QByteArray md5Hex(const char *data, quint64 size)
{
    // Fed in pieces: a payload length may exceed what one int-sized call can take.
    constexpr quint64 kPiece = quint64(1) << 30;
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (quint64 done = 0; done < size; done += kPiece)
        hash.addData(data + done, static_cast<int>(qMin(kPiece, size - done)));
    return hash.result().toHex();
}

// The MD5 of a payload of this size and more is taken on a thread of its own.
constexpr quint64 kCheckedAsideBytes = 1 << 20;

// md5Hex of a large payload on a second thread, of a small one (or when no thread can be had)
// on the caller's thread when it asks for the result.
std::future<QByteArray> startMd5Hex(const char *data, quint64 size)
{
    if (size >= kCheckedAsideBytes)
        return startAside(md5Hex, data, size);
    return std::async(std::launch::deferred, md5Hex, data, size);
}

bool isKnownFormat(quint32 format)
{
    return format == KPallexPublicData::kJsonFormat || format == KPallexPublicData::kProtobufFormat;
}

} // namespace

DataFileHeader DataFileHeader::fromBytes(const char *bytes)
{
    DataFileHeader header;
    header.format = qFromLittleEndian<quint32>(bytes);
    header.version = qFromLittleEndian<qint64>(bytes + 8);
    header.md5Length = qFromLittleEndian<quint32>(bytes + 16);
    header.reservedLength = qFromLittleEndian<quint32>(bytes + 20);
    header.payloadLength = qFromLittleEndian<quint32>(bytes + 24);
    return header;
}

QByteArray DataFileHeader::toBytes() const
{
    QByteArray bytes(kSize, '\0');
    char *out = bytes.data();
    qToLittleEndian<quint32>(format, out);
    qToLittleEndian<qint64>(version, out + 8);
    qToLittleEndian<quint32>(md5Length, out + 16);
    qToLittleEndian<quint32>(reservedLength, out + 20);
    qToLittleEndian<quint32>(payloadLength, out + 24);
    return bytes;
}

quint64 DataFileHeader::fileSize() const
{
    return quint64(kSize) + quint64(md5Length) + quint64(reservedLength) + quint64(payloadLength);
}

FileMutex::FileMutex(qint64 projectId)
    : m_name(KPallexUtils::configFileMutexName().arg(projectId)), m_handle(m_name.toStdString())
{
}

KPallexPublicData::KPallexPublicData(const QString &directory, int projectId)
    : m_projectId(projectId), m_fileMutex(std::make_unique<FileMutex>(projectId))
{
    Q_UNUSED(directory);
}

KPallexPublicData::~KPallexPublicData() = default;

QString KPallexPublicData::dataFilePath(const QString &projectId, const QString &nameFormat,
                                        DataFileKind kind)
{
    const QString name = nameFormat.arg(projectId);
    switch (kind) {
    case DataFileKind::Config:
        return KPallexUtils::storeDataDir() + QDir::separator() + name;
    case DataFileKind::UiLanguagePack:
        return KPallexUtils::langDir() + name;
    case DataFileKind::DefaultLanguagePack:
        break;
    }
    return KPallexUtils::defaultLangDir() + name;
}

QString KPallexPublicData::newFilePath(DataFileKind kind) const
{
    const QString format = kind == DataFileKind::Config ? KPallexUtils::newDataFileName()
                                                        : QStringLiteral("new_i18n_%1");
    return dataFilePath(QString::number(m_projectId), format, kind);
}

QString KPallexPublicData::currentFilePath(DataFileKind kind) const
{
    const QString format =
        kind == DataFileKind::Config ? KPallexUtils::oldDataFileName() : QStringLiteral("i18n_%1");
    return dataFilePath(QString::number(m_projectId), format, kind);
}

bool KPallexPublicData::setNewData(qint64 version, int format, const QByteArray &data,
                                   const QByteArray &key, const QByteArray &iv, DataFileKind kind,
                                   KPallexError *error)
{
    const quint32 newFormat = static_cast<quint32>(format);
    if (data.isEmpty() || (version == m_newDataVersion && newFormat == m_format))
        return true;
    // What the store holds changes only once the file is on disk, so memory and disk agree
    // after a failed write.
    if (!writeFile(version, newFormat, data, key, iv, kind, error))
        return false;
    m_newDataVersion = version;
    m_format = newFormat;
    m_data = data;
    return true;
}

bool KPallexPublicData::saveNewData(const QByteArray &key, const QByteArray &iv,
                                    const QByteArray &data, KPallexError *error, DataFileKind kind)
{
    return writeFile(m_newDataVersion, m_format, data, key, iv, kind, error);
}

bool KPallexPublicData::writeFile(qint64 version, quint32 format, const QByteArray &data,
                                  const QByteArray &key, const QByteArray &iv, DataFileKind kind,
                                  KPallexError *error)
{
    FileMutexLocker locker(*m_fileMutex);
    if (!locker.isLocked()) {
        report(error, KPallexError::FileOpenError, kLockFailed);
        return false;
    }
    // The ciphertext goes to the file a piece at a time and is never held whole: its MD5, which
    // the header is followed by, is filled in once the last piece is written.
    KPallexAesPieces cipher;
    const qint64 payloadLength = KPallexAesPieces::encryptedSize(data.size());
    if (!cipher.setKey(key, iv) || payloadLength > std::numeric_limits<quint32>::max()) {
        report(error, KPallexError::DataEmpty);
        return false;
    }

    const QString path = newFilePath(kind);
    KPallexStoreFileWriter writer(path);
    const auto failed = [&](KPallexError::Error code) {
        refuse(m_projectId, kSaveTag, error, code, {writer.temporaryPath(), path},
               QStringLiteral("write of %1 failed: %2").arg(path, writer.errorString()));
        return false;
    };
    if (!writer.open())
        return failed(KPallexError::FileOpenError);

    DataFileHeader header;
    header.format = format;
    header.version = version;
    header.md5Length = kMd5TextLength;
    header.payloadLength = static_cast<quint32>(payloadLength);
    // Plain writes, not a mapping of a resized file: a full disk then fails a write instead of
    // raising SIGBUS on a page that cannot be backed.
    QCryptographicHash md5(QCryptographicHash::Md5);
    const bool written =
        writer.write(header.toBytes()) && writer.write(QByteArray(kMd5TextLength, '0')) &&
        cipher.encrypt(data,
                       [&](const char *piece, int size) {
                           md5.addData(piece, size);
                           return writer.write(piece, size);
                       }) &&
        writer.file().seek(DataFileHeader::kSize) && writer.write(md5.result().toHex());
    if (!written || !writer.commit())
        return failed(KPallexError::FileMapError);
    logInfo(m_projectId, kSaveTag,
            QStringLiteral("file is unmapped %1, version of newDatafile: %2")
                .arg(flag(true))
                .arg(version));
    return true;
}

bool KPallexPublicData::readOriginalData(const QByteArray &key, const QByteArray &iv,
                                         KPallexError *error, KPallexError *detailError,
                                         const QString &fileNameFormat, DataFileKind kind,
                                         const WhileChecking &whileChecking)
{
    FileMutexLocker locker(*m_fileMutex);
    if (!locker.isLocked()) {
        report(error, KPallexError::ReadDataError);
        report(detailError, KPallexError::FileOpenError, kLockFailed);
        return false;
    }
    static const PerfProxy::KEnvState marker("KPallexPublicData::readOriginalData", "");
    const KPallexPerfScope perf(marker);

    const QString path = dataFilePath(QString::number(m_projectId), fileNameFormat, kind);
    if (!readFile(path, key, iv, detailError, path == currentFilePath(kind), whileChecking)) {
        report(error, KPallexError::ReadDataError);
        return false;
    }
    return true;
}

bool KPallexPublicData::readFile(const QString &path, const QByteArray &key, const QByteArray &iv,
                                 KPallexError *detailError, bool isCurrentFile,
                                 const WhileChecking &whileChecking)
{
    QFile file;
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        report(detailError, KPallexError::FileNotFound, QStringLiteral("old file not found"));
        return false;
    }
    // Every refusal below is the file's, and its new copy is fetched: the check is named.
    const auto refused = [&](KPallexError::Error code, const QString &check) {
        refuse(m_projectId, kReadTag, detailError, code, {path},
               QStringLiteral("stored file %1 refused: %2").arg(path, check));
        return false;
    };
    if (!openStoreFileForReading(file, path)) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        return refused(KPallexError::FileOpenError,
                       QStringLiteral("it does not open: %1").arg(reason));
    }
    // Sizes are checked before anything is mapped: touching a mapped page beyond the end of a
    // file raises SIGBUS.
    const quint64 fileSize = static_cast<quint64>(file.size());
    char headerBytes[DataFileHeader::kSize];
    if (fileSize < DataFileHeader::kSize ||
        file.read(headerBytes, DataFileHeader::kSize) != DataFileHeader::kSize)
        return refused(KPallexError::FileMapError,
                       QStringLiteral("its %1 bytes are shorter than the %2-byte header")
                           .arg(fileSize)
                           .arg(DataFileHeader::kSize));
    const DataFileHeader header = DataFileHeader::fromBytes(headerBytes);
    // Both protocol modes are stored; a store that holds one reloads a file of the other.
    if (!isKnownFormat(header.format))
        return refused(KPallexError::FormatMismatch,
                       QStringLiteral("its header names format %1, which is none of the stored "
                                      "ones")
                           .arg(header.format));
    logInfo(m_projectId, kReadTag,
            QStringLiteral("old file size %1; calculated size %2")
                .arg(fileSize)
                .arg(header.fileSize()));
    if (fileSize != header.fileSize())
        return refused(KPallexError::FileSizeMismatch,
                       QStringLiteral("its size %1 is not the %2 that the lengths in its header "
                                      "add up to")
                           .arg(fileSize)
                           .arg(header.fileSize()));
    if (header.payloadLength == 0)
        return refused(KPallexError::DataEmpty, QStringLiteral("its header gives no payload"));
    const qint64 bodySize = static_cast<qint64>(fileSize) - DataFileHeader::kSize;
    const uchar *body = file.map(DataFileHeader::kSize, bodySize);
    if (!body)
        return refused(KPallexError::FileMapError,
                       QStringLiteral("it does not map: %1").arg(file.errorString()));
    const char *md5Text = reinterpret_cast<const char *>(body);
    const char *payload = md5Text + header.md5Length + header.reservedLength;
    // The check, the decryption and the caller's work on the document overlap: a large payload
    // is checked on a second thread meanwhile, and the document is kept only once the check has
    // passed.
    std::future<QByteArray> checking = startMd5Hex(payload, header.payloadLength);
    QByteArray document = KPallexAes::decrypt(key.constData(), key.size(), iv.constData(),
                                              iv.size(), payload, header.payloadLength);
    if (whileChecking && !document.isEmpty())
        whileChecking(document, header.format);
    const QByteArray actualMd5 = checking.get();
    const bool md5Matches = header.md5Length == static_cast<quint32>(actualMd5.size()) &&
                            qstrnicmp(md5Text, actualMd5.constData(), actualMd5.size()) == 0;
    if (!md5Matches)
        document.clear();
    file.unmap(const_cast<uchar *>(body));
    file.close();
    if (!md5Matches) {
        logInfo(m_projectId, kReadTag, QStringLiteral("md5 not matched"));
        return refused(KPallexError::Md5Mismatch,
                       QStringLiteral("its payload does not have the MD5 that it stores"));
    }
    if (document.isEmpty()) {
        logInfo(m_projectId, kReadTag, QStringLiteral("decryption error occurred"));
        return refused(KPallexError::DecryptError, QStringLiteral("its payload does not decrypt"));
    }
    m_format = header.format;
    // The shared state is told oldDataVersion after a failed run: it must name a file on disk
    // as current, never a new one that a failed run left beside it.
    if (isCurrentFile)
        m_oldDataVersion = header.version;
    m_newDataVersion = header.version;
    m_data = document;
    logInfo(m_projectId, kReadTag,
            QStringLiteral("readDataSucceed, configVersion:%1, readFrom%2")
                .arg(m_newDataVersion)
                .arg(path));
    return true;
}

DataFileHeader KPallexPublicData::readHeader(bool *fromNew, DataFileKind kind) const
{
    const QString newPath = newFilePath(kind);
    const bool hasNew = QFileInfo::exists(newPath);
    if (fromNew)
        *fromNew = hasNew;
    return readHeaderAt(hasNew ? newPath : currentFilePath(kind));
}

DataFileHeader KPallexPublicData::readHeaderAt(const QString &path) const
{
    DataFileHeader header;
    QFile file;
    if (openStoreFileForReading(file, path)) {
        char bytes[DataFileHeader::kSize] = {};
        // A shorter file leaves the rest of the header zero.
        file.read(bytes, DataFileHeader::kSize);
        header = DataFileHeader::fromBytes(bytes);
    }
    logInfo(m_projectId, QStringLiteral("KPallexPublicData::readHeader"),
            QStringLiteral("read header from %1, dataVersion = %2").arg(path).arg(header.version));
    return header;
}

DataFileHeader KPallexPublicData::verifyDataFileSize(DataFileHeader *header, bool *fromNew,
                                                     KPallexError *error, DataFileKind kind,
                                                     SizeCheckedFile checked)
{
    const QString newPath = newFilePath(kind);
    const bool hasNew = QFileInfo::exists(newPath);
    const QString path =
        hasNew && checked == SizeCheckedFile::NewElseCurrent ? newPath : currentFilePath(kind);
    const DataFileHeader read = readHeaderAt(path);
    if (header)
        *header = read;
    if (fromNew)
        *fromNew = hasNew;
    // Unsigned 64-bit on both sides: a length of 2^31 or more must not pass as negative.
    const quint64 limit = static_cast<quint64>(qMax<qint64>(0, KPallexUtils::maxLimitedSize()));
    if (quint64(read.payloadLength) <= limit)
        return read;

    const QString tag = QStringLiteral("KPallexPublicData::verifyDataFileSize");
    const bool removed = QFile::remove(path);
    logInfo(m_projectId, tag,
            QStringLiteral("verify not pass, has removed data file: fileName=%1, fileSize=%2, "
                           "removeResult=%3")
                .arg(path)
                .arg(read.payloadLength)
                .arg(flag(removed)));
    refuse(m_projectId, tag, error, KPallexError::DataSizeOverLimit, {},
           QStringLiteral("stored file %1 refused: its header gives a payload of %2 bytes, over "
                          "the limit of %3")
               .arg(path)
               .arg(read.payloadLength)
               .arg(limit));
    return read;
}

bool KPallexPublicData::replaceData(KPallexError *error, DataFileKind kind)
{
    FileMutexLocker locker(*m_fileMutex);
    if (!locker.isLocked()) {
        report(error, KPallexError::FileReplaceError, kLockFailed);
        return false;
    }
    const QString newPath = newFilePath(kind);
    const QString currentPath = currentFilePath(kind);
    logInfo(m_projectId, kReplaceTag,
            QStringLiteral("star to replace %1 to %2, newDataVersion: %3, oldDataVersion: %4")
                .arg(newPath, currentPath)
                .arg(m_newDataVersion)
                .arg(m_oldDataVersion));
    if (!QFileInfo::exists(newPath)) {
        logInfo(m_projectId, kReplaceTag,
                QStringLiteral("newDataFile is not exists, no update: newDataVersion: %1, "
                               "oldDataVersion: %2")
                    .arg(m_newDataVersion)
                    .arg(m_oldDataVersion));
        return true;
    }
    int errorCode = 0;
    if (!kplatform::replaceFile(nativePath(newPath), nativePath(currentPath), nullptr,
                                &errorCode)) {
        logInfo(m_projectId, kReplaceTag,
                QStringLiteral("newDatafile Replace oldDatafile Fail: newDataVersion: %1, "
                               "oldDataVersion: %2, error: %3")
                    .arg(m_newDataVersion)
                    .arg(m_oldDataVersion)
                    .arg(errorCode));
        report(error, KPallexError::FileReplaceError,
               QStringLiteral("MoveFileExW Failed, error code: %1").arg(errorCode));
        return false;
    }
    m_oldDataVersion = m_newDataVersion;
    logInfo(m_projectId, kReplaceTag,
            QStringLiteral("newDatafile Replace oldDatafile Success: newDataVersion: %1, "
                           "oldDataVersion: %2, result: %3")
                .arg(m_newDataVersion)
                .arg(m_oldDataVersion)
                .arg(flag(true)));
    return true;
}

void KPallexPublicData::removeInvalidNewData()
{
    const QString path = newFilePath(DataFileKind::Config);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    const bool removed = QFile::remove(path);
    logInfo(m_projectId, QStringLiteral("KPallexPublicData::removeInvalidNewData"),
            QStringLiteral("removed invalid newdata file: fileName=%1, removeResult=%2")
                .arg(path)
                .arg(flag(removed)));
}
