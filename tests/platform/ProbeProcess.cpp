/*
 * Starts the PLATFORM_PROBE program, either run to its end or kept alive by a holder whose start
 * comes before finish or kill.
 */
#include "ProbeProcess.h"

#include <TestEnvironment.h>

namespace kpallex::test {

int runProbe(const QStringList &arguments, QByteArray *output)
{
    return runProcess(QStringLiteral(PLATFORM_PROBE), arguments, output, 30000);
}

ProbeHolder::~ProbeHolder()
{
    if (m_process.state() != QProcess::NotRunning)
        kill();
}

bool ProbeHolder::start(const QStringList &arguments)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(PLATFORM_PROBE), arguments);
    if (!m_process.waitForStarted(10000))
        return false;
    // Output can arrive in pieces, so only a whole line counts; each wait has its own 10 s limit.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000))
            return false;
    }
    return m_process.readLine().trimmed() == "held";
}

bool ProbeHolder::finish()
{
    m_process.closeWriteChannel();
    return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::NormalExit &&
           m_process.exitCode() == 0;
}

void ProbeHolder::kill()
{
    m_process.kill();
    // The wait collects the dead process before QProcess is destroyed.
    m_process.waitForFinished(10000);
}

} // namespace kpallex::test
