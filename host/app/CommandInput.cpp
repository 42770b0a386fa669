/*
 * Splits bytes from a descriptor or a script file into lines through one pending buffer, kept
 * undecoded until a newline or the end arrives so that a UTF-8 character cut between two reads
 * decodes whole.
 */
#include "CommandInput.h"

#include <QFile>
#include <QSocketNotifier>

#include <unistd.h>

#include <cerrno>

CommandInput::CommandInput(QObject *parent) : QObject(parent) {}

void CommandInput::readDescriptor(int fd)
{
    m_fd = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CommandInput::onReadable);
}

bool CommandInput::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    m_pending = file.readAll();
    emitCompleteLines(true);
    emit finished();
    return true;
}

void CommandInput::onReadable()
{
    // One read per wake-up: the descriptor was reported readable, so it does not block.
    char buffer[4096];
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        m_pending.append(buffer, int(n));
        emitCompleteLines(false);
        return;
    }
    // End of file and read errors both land here; a descriptor at its end stays readable, so an
    // enabled notifier would keep firing.
    m_notifier->setEnabled(false);
    emitCompleteLines(true);
    emit finished();
}

void CommandInput::emitCompleteLines(bool atEnd)
{
    int start = 0;
    for (int end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n', start)) {
        emit lineRead(QString::fromUtf8(m_pending.constData() + start, end - start));
        start = end + 1;
    }
    m_pending.remove(0, start);
    // With "a\nb" pending, "a" is already out; "b" waits for more bytes unless the input has
    // ended.
    if (atEnd && !m_pending.isEmpty()) {
        emit lineRead(QString::fromUtf8(m_pending));
        m_pending.clear();
    }
}
