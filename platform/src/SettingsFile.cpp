#include "SettingsFile.h"

#include "LockFile.h"
#include "SettingsStore.h"
#include "platform/PrivateFiles.h"
#include "platform/SettingsLock.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSettings>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kplatform::detail {

namespace {

// A writer that holds the file's lock this long is hung: the call fails rather than wait for
// ever.
constexpr int kLockTimeoutMs = 30000;

// What a temporary file of this layer is called: the settings file's name and this. Qt's own
// temporary and lock files for such a file begin with its name, so they carry the mark too.
const char kTemporaryMark[] = ".kpallex-";
// The name an earlier version of this layer kept the previous file under while it wrote.
const char kEarlierKeptMark[] = ".before-write";

// The file the name leads to: Qt writes a settings file reached through a link at the link's
// target, and a temporary file must lie beside the file it replaces.
QByteArray resolvedFile(const QString &fileName)
{
    const QString canonical = QFileInfo(fileName).canonicalFilePath();
    return QFile::encodeName(canonical.isEmpty() ? fileName : canonical);
}

// The file's Qt lock file, held for as long as the object lives.
class HeldLockFile
{
public:
    explicit HeldLockFile(const QString &fileName) : m_lock(fileName + QStringLiteral(".lock"))
    {
        clearAbandonedSettingsLock(QFile::encodeName(fileName).toStdString());
        // Short steps rather than QLockFile::lock()'s, which sleep 100 ms and more.
        m_held = retryUntil(kLockTimeoutMs, [this] {
            if (m_lock.tryLock(0))
                return LockAttempt::Acquired;
            return m_lock.error() == QLockFile::LockFailedError ? LockAttempt::Busy
                                                                : LockAttempt::Failed;
        });
    }

    bool isHeld() const { return m_held; }

private:
    QLockFile m_lock; // unlocked by its destructor
    bool m_held = false;
};

// A temporary file's name beside the file, never used before, removed (if it is still there)
// when the object goes.
class TemporaryName
{
public:
    explicit TemporaryName(const QByteArray &file)
        : m_path(file + kTemporaryMark +
                 QByteArray::number(QRandomGenerator::global()->generate64(), 16))
    {
    }
    ~TemporaryName() { ::unlink(m_path.constData()); }
    TemporaryName(const TemporaryName &) = delete;
    TemporaryName &operator=(const TemporaryName &) = delete;

    const QByteArray &path() const { return m_path; }
    QString name() const { return QFile::decodeName(m_path); }

private:
    QByteArray m_path;
};

// Removes what a process killed under the lock left beside the file: its temporary files and
// Qt's files for them, and a previous file an earlier version kept. Only under the lock, where
// no live process has any of them open.
void removeLeftovers(const QByteArray &file)
{
    const int slash = file.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? file.left(slash) : QByteArray("/");
    const QByteArray temporary = file.mid(slash + 1) + kTemporaryMark;
    const QByteArray earlierKept = file.mid(slash + 1) + kEarlierKeptMark;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith(temporary) || name == earlierKept)
            ::unlinkat(::dirfd(dir), entry->d_name, 0); // a link itself, not what it names
    }
    ::closedir(dir);
}

// One whole version of the file: its contents and its modification time, from one open file.
struct FileVersion
{
    bool exists = false;
    QByteArray contents;
    timespec modified{};
};

std::optional<FileVersion> readVersion(const QByteArray &file)
{
    FileVersion version;
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return version;
        return std::nullopt; // there, but not ours to read: it is not written either
    }
    struct stat st
    {
    };
    bool whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (whole) {
        version.exists = true;
        version.modified = st.st_mtim;
        version.contents.reserve(static_cast<int>(st.st_size));
        char buffer[16384];
        for (;;) {
            const ssize_t length = ::read(fd, buffer, sizeof buffer);
            if (length < 0 && errno == EINTR)
                continue;
            if (length <= 0) {
                whole = length == 0;
                break;
            }
            version.contents.append(buffer, static_cast<int>(length));
        }
    }
    ::close(fd);
    return whole ? std::optional<FileVersion>(std::move(version)) : std::nullopt;
}

bool writeAllTo(int fd, const QByteArray &contents)
{
    const char *data = contents.constData();
    qint64 left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

bool writeWhole(const QByteArray &path, const QByteArray &contents)
{
    const int fd = openNewPrivateFile(path.toStdString());
    if (fd < 0)
        return false;
    const bool written = writeAllTo(fd, contents);
    return ::close(fd) == 0 && written;
}

// Qt's parse of `contents`, from a file in memory that goes with the process whatever ends it.
// Qt keeps its parse of a file by name and parses the file again only when its size or time
// changed; the name of a descriptor comes again, so every parse gets a time of its own.
std::unique_ptr<QSettings> parsed(const QByteArray &contents)
{
    static long long parses = 0; // under settingsStoreMutex()
    const int fd = ::memfd_create("settings", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const long long ms = ++parses;
    const timespec times[2] = {{0, UTIME_OMIT}, {ms / 1000, (ms % 1000) * 1000000}};
    std::unique_ptr<QSettings> settings;
    if (writeAllTo(fd, contents) && ::futimens(fd, times) == 0) {
        // Qt reads the file whole when the settings object is made, and then no more.
        settings = std::make_unique<QSettings>(QStringLiteral("/proc/self/fd/%1").arg(fd),
                                               QSettings::IniFormat);
    }
    ::close(fd);
    return settings;
}

long long milliseconds(const timespec &t)
{
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Qt in every process (this one too) takes a file of the same size and time to the millisecond
// for the one it read last: the new file's time is moved past the previous one's.
void moveTimePast(const QByteArray &path, const FileVersion &previous)
{
    struct stat st
    {
    };
    if (!previous.exists || ::stat(path.constData(), &st) != 0 ||
        milliseconds(st.st_mtim) > milliseconds(previous.modified))
        return;
    const long long next = milliseconds(previous.modified) + 1;
    const timespec times[2] = {{0, UTIME_OMIT}, {next / 1000, (next % 1000) * 1000000}};
    ::utimensat(AT_FDCWD, path.constData(), times, 0);
}

// A value as it reads back from the file: Qt writes numbers and truth values as their text, a
// list of any length but one as a list of texts (an empty one as no value) that reads back as a
// single text when it holds one.
QVariant asReadBack(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    case QMetaType::QVariantList:
        if (value.toList().size() == 1)
            return value;
        Q_FALLTHROUGH();
    case QMetaType::QStringList: {
        const QStringList texts = value.toStringList();
        if (texts.isEmpty())
            return QVariant();
        if (texts.size() == 1)
            return texts.front();
        return texts;
    }
    default:
        return value;
    }
}

// Key by key, and of the same type as well: QVariant counts a text equal to any number it
// converts to.
bool sameContents(QSettings &a, QSettings &b)
{
    const QStringList keys = a.allKeys();
    if (b.allKeys() != keys)
        return false;
    for (const QString &key : keys) {
        const QVariant x = asReadBack(a.value(key));
        const QVariant y = asReadBack(b.value(key));
        if (x.userType() != y.userType() || x != y)
            return false;
    }
    return true;
}

bool readsWithError(QSettings &settings)
{
    try {
        (void)settings.allKeys(); // parses every section
        return settings.status() != QSettings::NoError;
    } catch (...) {
        return true; // describes a value larger than can be allocated
    }
}

} // namespace

bool readSettingsFile(const QString &fileName, const QString &group,
                      const std::function<void(QSettings &)> &read)
{
    std::lock_guard<std::mutex> process(settingsStoreMutex());
    // One open file is one whole version: every writer that takes the lock file puts its file
    // in place by rename.
    const std::optional<FileVersion> version = readVersion(QFile::encodeName(fileName));
    if (!version)
        return false;
    const std::unique_ptr<QSettings> reader = parsed(version->contents);
    if (!reader)
        return false;
    reader->beginGroup(group);
    read(*reader);
    return true;
}

namespace {

SettingsWrite writeUnderLockFile(const QString &fileName, const QString &group,
                                 const std::function<void(QSettings &)> &change)
{
    // The folder first, with the lock file in it: a file made anew is out of anybody else's
    // reach from the start.
    const QByteArray named = QFile::encodeName(fileName);
    const int slash = named.lastIndexOf('/');
    if (slash > 0)
        makePrivateFolder(named.left(slash).toStdString());
    const QByteArray file = resolvedFile(fileName);
    const HeldLockFile lock(fileName);
    if (!lock.isHeld())
        return SettingsWrite::Failed;
    removeLeftovers(file);
    const std::optional<FileVersion> previous = readVersion(file);
    const TemporaryName written(file);
    if (!previous || !writeWhole(written.path(), previous->contents))
        return SettingsWrite::Failed;
    try {
        QSettings writer(written.name(), QSettings::IniFormat);
        // What Qt cannot read would be lost by the write: it belongs to other components.
        if (readsWithError(writer))
            return SettingsWrite::Damaged;
        writer.beginGroup(group);
        change(writer);
        writer.endGroup();
        writer.sync();
        // Qt's status is no proof: it puts in place a file that a full disk cut off, without an
        // error. What it wrote is read back.
        if (writer.status() != QSettings::NoError)
            return SettingsWrite::Failed;
        const std::optional<FileVersion> result = readVersion(written.path());
        const std::unique_ptr<QSettings> reader = result ? parsed(result->contents) : nullptr;
        if (!reader || reader->status() != QSettings::NoError || !sameContents(writer, *reader))
            return SettingsWrite::Failed;
    } catch (...) {
        return SettingsWrite::Failed;
    }
    moveTimePast(written.path(), *previous);
    narrowPrivateFile(written.path().toStdString());
    // Qt flushed the file to disk before it renamed it into place; the folder is not flushed
    // after the rename, as Qt does not.
    return ::rename(written.path().constData(), file.constData()) == 0 ? SettingsWrite::Written
                                                                       : SettingsWrite::Failed;
}

} // namespace

SettingsWrite writeSettingsFile(const QString &fileName, const QString &group,
                                const std::function<void(QSettings &)> &change)
{
    std::lock_guard<std::mutex> process(settingsStoreMutex());
    const SettingsWrite result = writeUnderLockFile(fileName, group, change);
    if (result == SettingsWrite::Written) {
        // Every settings object of the process on the file shows it as written: Qt reads it
        // again, as its time moved past the one Qt noted. Only once the lock file is free, as
        // Qt writes then what objects of the process hold unwritten.
        QSettings shared(fileName, QSettings::IniFormat);
        shared.sync();
    }
    return result;
}

} // namespace kplatform::detail
