#include "platform/SettingsWrite.h"

#include "SettingsStore.h"
#include "platform/NamedMutex.h"
#include "platform/PrivateFiles.h"
#include "platform/SettingsLock.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryFile>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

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

// Qt's own reader, on a copy under a name no settings object of this process has used: Qt
// shares its parse of a file between objects and reports the error only to the first.
bool readsWithError(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;    // nothing to lose that Qt could read
    QTemporaryFile copy; // 0600
    if (!copy.open() || copy.write(file.readAll()) != file.size() || !copy.flush())
        return true; // unchecked counts as damaged: a write could lose what is in it
    try {
        QSettings probe(copy.fileName(), QSettings::IniFormat);
        (void)probe.allKeys(); // parses every section
        return probe.status() != QSettings::NoError;
    } catch (...) {
        // A value that describes more than can be allocated.
        return true;
    }
}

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
    // A format error here is one this object met earlier and keeps; the write itself went
    // through.
    if (settings.status() == QSettings::AccessError)
        return SettingsWrite::Failed;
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
