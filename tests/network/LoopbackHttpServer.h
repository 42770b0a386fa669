#pragma once
// Runs http_test_server.py on a free loopback port for the length of a test.
#include <QProcess>
#include <QString>

class LoopbackHttpServer
{
public:
    ~LoopbackHttpServer();
    // With a certificate and key the server speaks HTTPS.
    bool start(const QString &certificate = QString(), const QString &key = QString());
    void stop();
    QString url(const QString &pathAndQuery) const;

private:
    QProcess m_process;
    int m_port = 0;
    QString m_scheme;
};

// A loopback port on which nothing listens.
int closedLoopbackPort();
