#pragma once
// The store of one kind of versioned data of one project: the configuration data or a language
// pack. It keeps the current document in memory and on disk in two encrypted files: the new
// file, written as soon as new data has been fetched and checked, and the current file, which
// the new one replaces once the request cycle has succeeded.
//
// File layout (little-endian): a 32-byte header {u32 format, u32 0, i64 version, u32 MD5 text
// length (32), u32 reserved length (0), u32 payload length, u32 0}, the MD5 of the payload as
// lowercase hex text, the reserved bytes (none are written), then the payload: the document
// encrypted with AES-CBC under the project's file key and initialisation vector.
//
// Files are never written in place: a save writes a temporary file, flushes it to disk and
// renames it over the new file; the replace renames the new file over the current one. A crash
// at any moment leaves each file either as it was or whole in its new form.
//
// Whole-file operations (save, read, replace) run under the project's named file mutex, shared by
// every store of the project in every process; header reads and size checks take no lock.
// Only the worker thread uses a store.
#include "KPallexError.h"

#include <platform/NamedMutex.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

// Selects the directory and the file names of a store.
enum class DataFileKind : int
{
    Config = 0,
    UiLanguagePack = 1,
    DefaultLanguagePack = 2
};

// The file a size check looks at: the one a start would read, or the current one.
enum class SizeCheckedFile : int
{
    NewElseCurrent = 0,
    Current = 1
};

struct DataFileHeader
{
    static constexpr int kSize = 32;

    quint32 format = 0;
    qint64 version = 0;
    quint32 md5Length = 0;
    quint32 reservedLength = 0;
    quint32 payloadLength = 0;

    static DataFileHeader fromBytes(const char *bytes);
    QByteArray toBytes() const;
    // The size of a consistent file with this header, taken in 64 bits so no sum wraps.
    quint64 fileSize() const;
};

// The named mutex around whole-file operations of one project. Lock order across the store: the
// project mutex (KPallexMutex) first, then this mutex or the ids semaphore; a store never holds
// two of its own locks at once.
class FileMutex
{
public:
    static constexpr int kDefaultWaitMs = 30000;

    explicit FileMutex(qint64 projectId);

    kplatform::NamedMutex &handle() { return m_handle; }
    const QString &name() const { return m_name; }
    int waitMs() const { return m_waitMs; }
    void setWaitMs(int waitMs) { m_waitMs = waitMs; }

private:
    QString m_name;
    kplatform::NamedMutex m_handle;
    int m_waitMs = kDefaultWaitMs;
};

class KPallexPublicData
{
public:
    // Formats a file may carry: the protocol modes.
    static constexpr quint32 kJsonFormat = 1;
    static constexpr quint32 kProtobufFormat = 2;

    // The directory argument plays no part in any path (the kind picks the directory).
    KPallexPublicData(const QString &directory, int projectId);
    ~KPallexPublicData();
    KPallexPublicData(const KPallexPublicData &) = delete;
    KPallexPublicData &operator=(const KPallexPublicData &) = delete;

    // Writes data as the new file and, once it is on disk, holds version, format and data.
    // Empty data, or the version and format already held, write nothing and give true.
    bool setNewData(qint64 version, int format, const QByteArray &data, const QByteArray &key,
                    const QByteArray &iv, DataFileKind kind, KPallexError *error);
    // Writes data as the new file with the version and format held.
    bool saveNewData(const QByteArray &key, const QByteArray &iv, const QByteArray &data,
                     KPallexError *error, DataFileKind kind);
    // Work on a decrypted document (of the file's format) while the file's MD5 is still being
    // checked; whoever gives it must drop what it made unless the read then succeeds.
    using WhileChecking = std::function<void(const QByteArray &document, quint32 format)>;

    // Reads, checks and decrypts one file into the store. A failure sets the summary code 27 in
    // error and the particular code in detailError, and leaves the store as it was. Only a read
    // of the current file moves oldDataVersion: a new file read is not current until replaced.
    bool readOriginalData(const QByteArray &key, const QByteArray &iv, KPallexError *error,
                          KPallexError *detailError, const QString &fileNameFormat,
                          DataFileKind kind, const WhileChecking &whileChecking = {});
    // The header of the new file, else of the current one; all zero when there is neither.
    DataFileHeader readHeader(bool *fromNew, DataFileKind kind) const;
    // The header of the file a start would read (or of the current file); a file whose payload
    // is over the size limit is deleted and error 34 set. fromNew tells whether a new file exists.
    DataFileHeader verifyDataFileSize(DataFileHeader *header, bool *fromNew, KPallexError *error,
                                      DataFileKind kind,
                                      SizeCheckedFile checked = SizeCheckedFile::NewElseCurrent);
    // Moves the new file over the current one; no new file is success.
    bool replaceData(KPallexError *error, DataFileKind kind);
    // Deletes the project's new configuration file.
    void removeInvalidNewData();

    const QByteArray &data() const { return m_data; }
    quint32 format() const { return m_format; }
    qint64 newDataVersion() const { return m_newDataVersion; }
    qint64 oldDataVersion() const { return m_oldDataVersion; }
    qint64 projectId() const { return m_projectId; }

    // How long a whole-file operation waits for another process (30000 ms).
    void setFileMutexWaitMs(int waitMs) { m_fileMutex->setWaitMs(waitMs); }

    // The kind's directory followed by the name format filled with the project id.
    static QString dataFilePath(const QString &projectId, const QString &nameFormat,
                                DataFileKind kind);
    QString newFilePath(DataFileKind kind) const;
    QString currentFilePath(DataFileKind kind) const;

private:
    bool writeFile(qint64 version, quint32 format, const QByteArray &data, const QByteArray &key,
                   const QByteArray &iv, DataFileKind kind, KPallexError *error);
    bool readFile(const QString &path, const QByteArray &key, const QByteArray &iv,
                  KPallexError *detailError, bool isCurrentFile,
                  const WhileChecking &whileChecking);
    DataFileHeader readHeaderAt(const QString &path) const;

    qint64 m_oldDataVersion = 0;
    qint64 m_newDataVersion = 0;
    quint32 m_format = kProtobufFormat;
    QByteArray m_data;
    qint64 m_projectId;
    std::unique_ptr<FileMutex> m_fileMutex;
};
