/*
 * Covers a folder with a 1 MiB tmpfs that holds copies of its files and has no free space left.
 * The constructor reads the files into memory, mounts, writes them back and fills the rest; any
 * step that fails sets m_reason and returns early. The destructor detaches whatever was mounted.
 */
#include "FullDisk.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

namespace kpallex::test {

namespace {

// Room for the files copied in and a few blocks more: the filler takes the rest.
constexpr qint64 kSizeBytes = 1 << 20;

} // namespace

FullDisk::FullDisk(const QString &folder) : m_folder(QDir::cleanPath(folder))
{
    if (!QDir().mkpath(m_folder)) {
        m_reason = QStringLiteral("cannot make %1").arg(m_folder);
        return;
    }
    // The mount hides the folder's files, so their bytes are read before it. Subfolders are not
    // carried over.
    QHash<QString, QByteArray> kept;
    for (const QString &name : QDir(m_folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile file(m_folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly)) {
            m_reason = QStringLiteral("cannot read %1 to keep it").arg(file.fileName());
            return;
        }
        kept.insert(name, file.readAll());
    }
    const QByteArray options = "size=" + QByteArray::number(kSizeBytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0,
                options.constData()) != 0) {
        m_reason = QStringLiteral("no tmpfs can be mounted at %1: %2")
                       .arg(m_folder, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Set before the copying, so that a failure further down still leads to the unmount in the
    // destructor.
    m_mounted = true;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        QFile file(m_folder + QLatin1Char('/') + it.key());
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size()) {
            m_reason = QStringLiteral("cannot copy %1 onto the tmpfs").arg(file.fileName());
            return;
        }
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QFile filler(m_folder + QStringLiteral("/.filler"));
    // Unbuffered, so that a full disk shows in the result of write() itself and ends the loops
    // below.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_reason = QStringLiteral("cannot fill %1").arg(m_folder);
        return;
    }
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    // The last block may fit only in part, so single bytes use up what remains.
    while (filler.write("f", 1) == 1) {
    }
}

FullDisk::~FullDisk()
{
    // A lazy detach succeeds even while a process has a file open there, where a plain unmount
    // reports the mount as busy.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

} // namespace kpallex::test
