#include "foundation/KPallexStoreFile.h"

#include <platform/FileReplace.h>
#include <platform/PrivateFiles.h>

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

QString errnoText(const QString &step, const QString &path)
{
    return QStringLiteral("%1 %2: %3")
        .arg(step, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// Wraps a descriptor in `file`, which then owns it.
bool adopt(QFile &file, int fd, QIODevice::OpenMode mode)
{
    if (fd < 0)
        return false;
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace

KPallexStoreFileWriter::KPallexStoreFileWriter(const QString &path)
    : m_path(path), m_temporaryPath(path + QStringLiteral(".tmp"))
{
}

KPallexStoreFileWriter::~KPallexStoreFileWriter()
{
    if (m_file.isOpen())
        m_file.close();
    if (!m_committed)
        ::unlink(nativePath(m_temporaryPath).c_str());
}

bool KPallexStoreFileWriter::open(Folder folder)
{
    const QString folderPath = QFileInfo(m_path).absolutePath();
    if (folder == Folder::Make && !kplatform::makePrivateFolder(nativePath(folderPath))) {
        m_error = errnoText(QStringLiteral("make folder"), folderPath);
        return false;
    }
    if (!adopt(m_file, kplatform::createPrivateFile(nativePath(m_temporaryPath)),
               QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_error = errnoText(QStringLiteral("create"), m_temporaryPath);
        return false;
    }
    return true;
}

bool KPallexStoreFileWriter::write(const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = m_file.write(data, size);
        if (written <= 0) {
            m_error = m_file.errorString();
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool KPallexStoreFileWriter::commit()
{
    const bool flushed = m_file.flush();
    if (!flushed)
        m_error = m_file.errorString();
    m_file.close();
    std::string reason;
    if (!flushed ||
        !kplatform::replaceFile(nativePath(m_temporaryPath), nativePath(m_path), &reason)) {
        if (flushed)
            m_error = QString::fromStdString(reason);
        return false;
    }
    m_committed = true;
    return true;
}

std::string nativePath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

bool openStoreFileForReading(QFile &file, const QString &path)
{
    return adopt(file, kplatform::openPrivateFileForReading(nativePath(path)), QIODevice::ReadOnly);
}
