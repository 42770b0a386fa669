#include "zeblog/zeblog.h"

#include <tolk/tolk.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray field(const char16_t *text)
{
    if (!text)
        return QByteArray();
    QByteArray utf8 = QString::fromUtf16(text).toUtf8();
    utf8.replace('\n', "\\n").replace('\r', "\\r");
    return utf8;
}

// O_APPEND makes each write land at the end of the file as one piece, so lines from several
// threads and processes never interleave or overwrite each other.
void appendLine(const QString &path, const QByteArray &line)
{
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

} // namespace

void writeMsg(const char16_t *level, const char16_t *tag, const char16_t *message)
{
    const QString path = tolk::config::value(QStringLiteral("files/log")).toString();
    if (path.isEmpty())
        return;
    QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    line += '\t';
    line += QByteArray::number(qint64(::getpid()));
    line += '\t';
    line += field(level);
    line += '\t';
    line += field(tag);
    line += '\t';
    line += field(message);
    line += '\n';
    appendLine(path, line);
}
