#pragma once
// Command lines for the host program, from its standard input (or a script file), delivered
// one by one on the host thread's event loop.
#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

class CommandInput : public QObject
{
    Q_OBJECT
public:
    explicit CommandInput(QObject *parent = nullptr);
    // Reads the file descriptor as it becomes readable (a pipe, a terminal or a file).
    void readDescriptor(int fd);
    // Reads a whole script file now; false when it cannot be opened.
    bool readFile(const QString &path);

signals:
    void lineRead(const QString &line);
    void finished();

private:
    void onReadable();
    void emitCompleteLines(bool atEnd);

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_pending;
};
