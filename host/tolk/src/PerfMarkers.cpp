#include "tolk/tolk.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace PerfProxy {

// The host's performance tool is off unless the host switches it on. While it records, every
// begin and end goes to the file [files]/perf of the host configuration as one line:
//   <UTC time>\t<process id>\tbegin|end\t<marker tag>
bool g_perfToolEnabled = false;

namespace {

std::atomic<uint16_t> g_nextId{1};

// The tag of every marker record built so far, by its first id.
struct MarkerTags
{
    QMutex mutex;
    QHash<uint16_t, QByteArray> tags;
};

MarkerTags &markerTags()
{
    static MarkerTags instance;
    return instance;
}

void record(const char *what, uint16_t id1)
{
    const QString path = tolk::config::value(QStringLiteral("files/perf")).toString();
    if (path.isEmpty())
        return;
    QByteArray tag;
    {
        MarkerTags &markers = markerTags();
        const QMutexLocker locker(&markers.mutex);
        tag = markers.tags.value(id1);
    }
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() +
                            '\t' + QByteArray::number(qint64(::getpid())) + '\t' + what + '\t' +
                            tag + '\n';
    // One append per line, so that lines of several threads and processes never interleave.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    ::close(fd);
}

} // namespace

KEnvState::KEnvState(const char *tag, const char *sub)
    : id1(g_nextId.fetch_add(1, std::memory_order_relaxed)),
      id2(static_cast<uint16_t>(qHash(QByteArray(tag)) ^ qHash(QByteArray(sub))))
{
    MarkerTags &markers = markerTags();
    const QMutexLocker locker(&markers.mutex);
    markers.tags.insert(id1, QByteArray(tag));
}

void PerfLogBegin(uint16_t, uint16_t id1, uint16_t)
{
    record("begin", id1);
}

void PerfLogEnd(uint16_t, uint16_t id1, uint16_t)
{
    record("end", id1);
}

} // namespace PerfProxy
