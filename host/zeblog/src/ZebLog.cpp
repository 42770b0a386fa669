#include "zeblog/zeblog.h"

#include "LogFormat.h"

#include <tolk/tolk.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the process defined for its log; the log file itself is read from the host
// configuration at every line.
struct LogState
{
    QMutex mutex;
    QString name;
    QString productName;
    bool off = false;
    bool errorsOnly = false;
    bool quitting = false;
};

LogState &state()
{
    static LogState instance;
    return instance;
}

QString text(const char16_t *value)
{
    return value ? QString::fromUtf16(value) : QString();
}

bool isBareName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

QString configuredPath()
{
    return tolk::config::value(QStringLiteral("files/log")).toString();
}

// The file lines go to now; empty with no log file configured. Called with the state locked;
// the configuration is read before, so that threads do not queue behind a file read.
QString savePath(const LogState &log, const QString &configured)
{
    if (configured.isEmpty())
        return QString();
    const QFileInfo file(configured);
    QString folder = file.path();
    if (!log.productName.isEmpty())
        folder += QLatin1Char('/') + log.productName;
    return folder + QLatin1Char('/') + (log.name.isEmpty() ? file.fileName() : log.name);
}

// The path a line of that level goes to, empty when it is not written.
QString writablePath(const char16_t *level)
{
    const QString configured = configuredPath();
    LogState &log = state();
    const QMutexLocker locker(&log.mutex);
    if (log.off || log.quitting)
        return QString();
    if (log.errorsOnly && text(level) != QLatin1String("Error"))
        return QString();
    return savePath(log, configured);
}

bool defineName(QString LogState::*field, const char16_t *value)
{
    const QString name = text(value);
    if (!isBareName(name))
        return false;
    LogState &log = state();
    const QMutexLocker locker(&log.mutex);
    log.*field = name;
    return true;
}

QByteArray field(const QString &value)
{
    QByteArray utf8 = value.toUtf8();
    utf8.replace('\n', "\\n").replace('\r', "\\r");
    return utf8;
}

// O_APPEND makes each write land at the end of the file as one piece, so lines from several
// threads and processes never interleave or overwrite each other.
void appendLine(const QString &path, const QByteArray &line)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const char *data = line.constData();
    size_t left = size_t(line.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        data += written;
        left -= size_t(written);
    }
    ::close(fd);
}

void writeLine(const char16_t *level, const char16_t *tag, const QString &message)
{
    const QString path = writablePath(level);
    if (path.isEmpty())
        return;
    QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    line += '\t';
    line += QByteArray::number(qint64(::getpid()));
    line += '\t';
    line += field(text(level));
    line += '\t';
    line += field(text(tag));
    line += '\t';
    line += field(message);
    line += '\n';
    appendLine(path, line);
}

} // namespace

void writeMsg(const char16_t *level, const char16_t *tag, const char16_t *message)
{
    writeLine(level, tag, text(message));
}

void writeMsgFmt(const char16_t *level, const char16_t *tag, const char *format, ...)
{
    if (writablePath(level).isEmpty())
        return;
    va_list args;
    va_start(args, format);
    const QString message = zeblog::formatMessage(QString::fromUtf8(format ? format : ""), args,
                                                  zeblog::StringArguments::Utf8);
    va_end(args);
    writeLine(level, tag, message);
}

void writeMsgFmtW(const char16_t *level, const char16_t *tag, const char16_t *format, ...)
{
    if (writablePath(level).isEmpty())
        return;
    va_list args;
    va_start(args, format);
    const QString message =
        zeblog::formatMessage(text(format), args, zeblog::StringArguments::Utf16);
    va_end(args);
    writeLine(level, tag, message);
}

bool canWrite(const char16_t *level)
{
    return !writablePath(level).isEmpty();
}

bool explicitDefineLogName(const char16_t *name)
{
    return defineName(&LogState::name, name);
}

bool explicitDefineProductNameForLogPath(const char16_t *productName)
{
    return defineName(&LogState::productName, productName);
}

bool explicitDefineLogMode(int mode)
{
    if (mode != 0 && mode != 1)
        return false;
    LogState &log = state();
    const QMutexLocker locker(&log.mutex);
    log.off = mode == 1;
    return true;
}

bool explicitDefineLogLevel(int level)
{
    if (level != 0 && level != 1)
        return false;
    LogState &log = state();
    const QMutexLocker locker(&log.mutex);
    log.errorsOnly = level == 1;
    return true;
}

int getZebLogSavePath(char16_t *buffer, int capacity)
{
    const QString configured = configuredPath();
    QString path;
    {
        LogState &log = state();
        const QMutexLocker locker(&log.mutex);
        path = savePath(log, configured);
    }
    if (buffer && capacity > path.size()) {
        std::memcpy(buffer, path.utf16(), sizeof(char16_t) * size_t(path.size()));
        buffer[path.size()] = u'\0';
    }
    return path.size();
}

void onAboutToQuit()
{
    LogState &log = state();
    const QMutexLocker locker(&log.mutex);
    log.quitting = true;
}
