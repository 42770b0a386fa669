#pragma once
// The store helper as a second process of the same "machine" (it inherits the test root).
#include <QProcess>
#include <QStringList>

class HelperProcess
{
public:
    explicit HelperProcess(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KPALLEX_STORE_HELPER), arguments);
    }
    ~HelperProcess() { kill(); }

    // Waits until the helper holds what it was asked to take.
    bool waitReady(int timeoutMs = 20000)
    {
        if (!m_process.waitForStarted(timeoutMs))
            return false;
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(timeoutMs))
                return false;
        }
        return m_process.readLine().trimmed() == "ready";
    }
    // kill -9: the helper gets no chance to release anything.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(20000);
    }
    // The exit code of a helper that ended by itself, else -1.
    int waitExit(int timeoutMs = 20000)
    {
        if (!m_process.waitForFinished(timeoutMs))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    QProcess m_process;
};

inline int runHelper(const QStringList &arguments)
{
    HelperProcess helper(arguments);
    return helper.waitExit();
}
