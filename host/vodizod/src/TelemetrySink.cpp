#include "vodizod/vodizod.h"

#include <tolk/tolk.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

QString fromUtf16(const char16_t *text)
{
    return text == nullptr ? QString() : QString::fromUtf16(text);
}

// One write(2) of the whole line to a file opened for appending: lines from several threads
// or processes never interleave.
bool appendLine(const QString &path, const QByteArray &line)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qint64 written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
    return written == line.size();
}

} // namespace

extern "C" int _vodizod_tlminfo_postGeneralEvent(const char16_t *name, const char16_t **fieldNames,
                                                 const char16_t **fieldValues, int count,
                                                 int /*reserved1*/, int /*reserved2*/,
                                                 int sampleBase)
{
    if (name == nullptr || count < 0 ||
        (count > 0 && (fieldNames == nullptr || fieldValues == nullptr)))
        return -1;
    const QString path = tolk::config::text(QStringLiteral("files/telemetry"));
    if (path.isEmpty())
        return -1;
    QJsonObject fields;
    for (int i = 0; i < count; ++i)
        fields.insert(fromUtf16(fieldNames[i]), fromUtf16(fieldValues[i]));
    const QJsonObject event{{QStringLiteral("name"), fromUtf16(name)},
                            {QStringLiteral("fields"), fields},
                            {QStringLiteral("sampleBase"), sampleBase}};
    QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
    line.append('\n');
    return appendLine(path, line) ? 0 : -1;
}
