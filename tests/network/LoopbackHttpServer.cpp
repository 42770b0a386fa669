/*
 * Runs a Python HTTP server as a child process: start() takes the port from the first line the
 * child prints, url() builds addresses from it, and stop() ends the child by closing its input,
 * killing it if that fails.
 */
#include "LoopbackHttpServer.h"

#include "TestEnvironment.h"

#include <QHostAddress>
#include <QTcpServer>

LoopbackHttpServer::~LoopbackHttpServer()
{
    stop();
}

bool LoopbackHttpServer::start(const QString &certificate, const QString &key)
{
    QStringList arguments{kpallex::test::sourceDir() +
                          QStringLiteral("/tests/network/http_test_server.py")};
    if (!certificate.isEmpty())
        arguments << QStringLiteral("--tls") << certificate << key;
    m_scheme = certificate.isEmpty() ? QStringLiteral("http") : QStringLiteral("https");
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"), arguments);
    if (!m_process.waitForStarted(10000))
        return false;
    // Standard error is forwarded, so only the server's own output is read here. Each wait for
    // more of the line has its own ten seconds.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000))
            return false;
    }
    m_port = m_process.readLine().trimmed().toInt();
    return m_port > 0;
}

void LoopbackHttpServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString LoopbackHttpServer::url(const QString &pathAndQuery) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_scheme).arg(m_port).arg(pathAndQuery);
}

int closedLoopbackPort()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, which loses its listener when the local server is
    // destroyed on return.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}
