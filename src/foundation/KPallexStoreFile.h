#pragma once
// Files of the module's store: the user's alone (folders 0700, files 0600) and never reached
// through a link planted at one of their names.
//
// A file is written whole through a temporary file beside it, "<name>.tmp": whatever lies at
// that name is removed first and the name is made anew with O_EXCL | O_NOFOLLOW, the caller
// writes it (in one piece or many), and commit() flushes it and renames it over the name, which
// replaces a link there instead of following it. A crash leaves the file as it was or whole in
// its new form.
#include <QFile>
#include <QString>

#include <string>

class KPallexStoreFileWriter
{
public:
    explicit KPallexStoreFileWriter(const QString &path);
    // Removes the temporary file unless it was committed.
    ~KPallexStoreFileWriter();
    KPallexStoreFileWriter(const KPallexStoreFileWriter &) = delete;
    KPallexStoreFileWriter &operator=(const KPallexStoreFileWriter &) = delete;

    enum class Folder
    {
        Make,      // made (0700) when missing, narrowed to 0700 when wider
        MustExist, // a missing folder fails the open
    };
    // Opens the temporary file, unbuffered. False with a reason.
    bool open(Folder folder = Folder::Make);
    // The temporary file, open for writing after open().
    QFile &file() { return m_file; }
    // Writes all of it, at the file's position. False with the system's reason: a write cut
    // short by a full disk is tried on until the system says why it stopped.
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // Closes the temporary file and moves it over the name. False with a reason; the temporary
    // file is then gone.
    bool commit();
    const QString &errorString() const { return m_error; }
    const QString &temporaryPath() const { return m_temporaryPath; }

private:
    QString m_path;
    QString m_temporaryPath;
    QFile m_file;
    QString m_error;
    bool m_committed = false;
};

// Opens an existing store file for reading without following a link at its name.
bool openStoreFileForReading(QFile &file, const QString &path);

// A store path as the file system calls take it.
std::string nativePath(const QString &path);
