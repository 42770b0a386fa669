#include "platform/SettingsWrite.h"

#include "SettingsStore.h"
#include "platform/NamedMutex.h"
#include "platform/PrivateFiles.h"
#include "platform/SettingsLock.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryFile>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kplatform {

const char kWriteStampName[] = ".lastWrite";

namespace {

// A writer that holds the file's write lock this long is hung: the write fails rather than wait
// for ever.
constexpr int kWriteLockTimeoutMs = 30000;

struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileIdentity &other) const
    {
        const auto same = [](const timespec &a, const timespec &b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return device == other.device && inode == other.inode && size == other.size &&
               same(modified, other.modified) && same(changed, other.changed);
    }
};

bool identify(const QByteArray &file, FileIdentity *identity)
{
    struct stat st
    {
    };
    if (::stat(file.constData(), &st) != 0)
        return false;
    *identity = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    return true;
}

// Hands `read` Qt's own reader of the file as it lies now, on a copy under a name no settings
// object of this process has used: Qt shares its parse of a file between objects, reports the
// error only to the first, and would answer from what it noted rather than from the disk.
// Answers what `read` answers; `unopened` for a file that cannot be opened (a missing one), and
// `unchecked` for one that could not be copied or describes a value larger than can be
// allocated.
template <typename Read>
bool readAfresh(const QString &fileName, bool unopened, bool unchecked, Read &&read)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return unopened;
    QTemporaryFile copy; // 0600
    if (!copy.open() || copy.write(file.readAll()) != file.size() || !copy.flush())
        return unchecked;
    try {
        QSettings reader(copy.fileName(), QSettings::IniFormat);
        return read(reader);
    } catch (...) {
        return unchecked;
    }
}

bool readsWithError(const QString &fileName)
{
    // Nothing to lose that Qt could read in a file it cannot open; one left unchecked counts as
    // damaged, as a write could lose what is in it.
    return readAfresh(fileName, false, true, [](QSettings &reader) {
        (void)reader.allKeys(); // parses every section
        return reader.status() != QSettings::NoError;
    });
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

// Whether the file on disk holds what Qt holds for it in this process, after a write: Qt's
// status is no answer. It keeps the first error a settings object met, so that a format error of
// a file read as a fallback hides a failed write, and it commits a file that a full disk cut off
// without an error.
bool holdsWhatQtWrote(const QString &fileName)
{
    try {
        // Shares Qt's copy of the file with every settings object of the process on it (and
        // tries once more to write a change Qt could not write).
        QSettings written(fileName, QSettings::IniFormat);
        return readAfresh(
            fileName, written.allKeys().isEmpty(), false, [&written](QSettings &reader) {
                return reader.status() == QSettings::NoError && sameContents(written, reader);
            });
    } catch (...) {
        return false;
    }
}

// The file as it lay before a write, kept under a second name in its folder (a link, not a
// copy) until the write is known to be whole, so that a failed write can put it back. The name
// is no settings file's (they end in ".conf"); what lies there is removed first, itself and not
// what it names. A link at the file's own name is not kept: it names a file elsewhere.
class PreviousFile
{
public:
    explicit PreviousFile(const QByteArray &file) : m_file(file), m_kept(file + ".before-write")
    {
        struct stat st
        {
        };
        if (::lstat(m_file.constData(), &st) != 0) {
            m_state = errno == ENOENT ? State::Absent : State::Unkept;
        } else if (S_ISREG(st.st_mode) && removeAt(m_kept) &&
                   ::linkat(AT_FDCWD, m_file.constData(), AT_FDCWD, m_kept.constData(), 0) == 0) {
            m_state = State::Kept;
        }
    }
    ~PreviousFile()
    {
        if (m_state == State::Kept)
            removeAt(m_kept);
    }
    PreviousFile(const PreviousFile &) = delete;
    PreviousFile &operator=(const PreviousFile &) = delete;

    // Puts the file back as it was: the kept one, or none where there was none.
    void restore()
    {
        if (m_state == State::Kept)
            ::rename(m_kept.constData(), m_file.constData());
        else if (m_state == State::Absent)
            removeAt(m_file);
    }

private:
    enum class State
    {
        Kept,
        Absent,
        Unkept,
    };

    static bool removeAt(const QByteArray &name)
    {
        return ::unlink(name.constData()) == 0 || errno == ENOENT;
    }

    QByteArray m_file;
    QByteArray m_kept;
    State m_state = State::Unkept;
};

// The last verdict, for the file as it lay then (its device and inode name it). Of trivial types
// only, so that it is still there for a write from a thread that runs while the process exits.
struct Verdict
{
    bool known = false;
    FileIdentity identity;
    bool damaged = false;
};

std::mutex g_verdictMutex;
Verdict g_verdict;

void remember(const FileIdentity &identity, bool damaged)
{
    std::lock_guard<std::mutex> lock(g_verdictMutex);
    g_verdict = {true, identity, damaged};
}

long long milliseconds(const timespec &t)
{
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Moves the file's modification time to a millisecond after `than`: Qt in another process (and
// in this one) takes a file of the same size and time for the one it read last.
void moveTimeOn(const QByteArray &file, const timespec &than)
{
    const long long next = milliseconds(than) + 1;
    const timespec times[2] = {{0, UTIME_OMIT}, {next / 1000, (next % 1000) * 1000000}};
    ::utimensat(AT_FDCWD, file.constData(), times, 0);
}

QString newStamp()
{
    return QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16,
                                    QLatin1Char('0'));
}

} // namespace

bool settingsFileReadsWithError(const QString &fileName)
{
    const QByteArray file = QFile::encodeName(fileName);
    FileIdentity before;
    if (!identify(file, &before))
        return false;
    {
        std::lock_guard<std::mutex> lock(g_verdictMutex);
        if (g_verdict.known && g_verdict.identity == before)
            return g_verdict.damaged;
    }
    const bool damaged = readsWithError(fileName);
    FileIdentity after;
    // Kept only for a file that stayed as it was while it was read.
    if (identify(file, &after) && after == before)
        remember(after, damaged);
    return damaged;
}

SettingsWrite detail::writeSettingsLocked(QSettings &settings, const std::function<void()> &change)
{
    const QString fileName = settings.fileName();
    const QByteArray file = QFile::encodeName(fileName);
    // Held by every writer of the file from its first look at the file until Qt has replaced
    // it, so that the file stays as this write found it.
    NamedMutex writeLock("settings-write:" + file.toStdString());
    if (!writeLock.tryLock(kWriteLockTimeoutMs))
        return SettingsWrite::Failed;
    if (settingsFileReadsWithError(fileName))
        return SettingsWrite::Damaged;
    // The folder first, so that a file Qt makes anew (0644 under umask 022) is out of anybody
    // else's reach until it is narrowed below.
    const int slash = file.lastIndexOf('/');
    if (slash > 0)
        makePrivateFolder(file.left(slash).toStdString());
    PreviousFile previous(file);
    // Qt merges a write into the content it read last unless the file's size or time differs
    // from what it noted then. It notes them after reading and without any lock, so a process
    // that read while another replaced the file holds the older content under the newer file's
    // size and time, and would write the other's change away. The time moved on makes Qt read
    // the file again here, where no other writer can replace it, before `change` looks at it.
    FileIdentity before;
    if (identify(file, &before)) {
        moveTimeOn(file, before.modified);
        identify(file, &before);
        settings.sync();
    }
    change();
    clearAbandonedSettingsLock(file.toStdString());
    settings.sync();
    if (!holdsWhatQtWrote(fileName)) {
        // With a time past the failed file's, so that every process that read that one reads
        // the file again.
        FileIdentity failed;
        const bool wasThere = identify(file, &failed);
        previous.restore();
        if (wasThere)
            moveTimeOn(file, failed.modified);
        return SettingsWrite::Failed;
    }
    narrowPrivateFile(file.toStdString());
    FileIdentity after;
    identify(file, &after);
    if (milliseconds(after.modified) <= milliseconds(before.modified))
        moveTimeOn(file, before.modified);
    // What Qt wrote reads cleanly: the next write need not read it again.
    FileIdentity written;
    if (identify(file, &written))
        remember(written, false);
    return SettingsWrite::Written;
}

SettingsWrite writeSettings(QSettings &settings, const std::function<void()> &change)
{
    std::lock_guard<std::mutex> lock(detail::settingsStoreMutex());
    return detail::writeSettingsLocked(settings, change);
}

void stampSettingsKey(QSettings &settings, const QString &key)
{
    const int slash = key.lastIndexOf(QLatin1Char('/'));
    const QString group = slash < 0 ? QString() : key.left(slash + 1);
    settings.setValue(group + QLatin1String(kWriteStampName), newStamp());
}

namespace detail {

std::mutex &settingsStoreMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace detail

SettingsWrite writeSettingsValue(QSettings &settings, const QString &key, const QVariant &value)
{
    return writeSettings(settings, [&] {
        settings.setValue(key, value);
        stampSettingsKey(settings, key);
    });
}

} // namespace kplatform
