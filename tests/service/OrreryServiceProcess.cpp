/*
 * Runs the service binary as a child process, talks to it over plain HTTP on loopback and writes
 * the files it serves. start() has to succeed first, because it learns the port from the child's
 * first output line and request() connects to that port. plan(), clearPlan() and log() go through
 * request() to the control and log paths. The publish functions need no running process: they
 * write files into a folder with one subfolder per project number.
 */
#include "OrreryServiceProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTcpSocket>

namespace kpallex::test {
namespace {

// Limits each single wait, not a whole call: request() may wait this long to connect and again for
// each piece of the answer.
constexpr int kWaitMs = 10000;

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and commit() renames it, so a running service cannot
    // read a half-written file. When the write fails, commit() is skipped and a file already at
    // the path stays as it was.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

QString projectDir(const QString &publishedDir, qint64 project)
{
    return publishedDir + QLatin1Char('/') + QString::number(project);
}

} // namespace

OrreryServiceProcess::~OrreryServiceProcess()
{
    stop();
}

QString OrreryServiceProcess::program()
{
    return QStringLiteral(KPALLEX_TEST_BINARY_DIR "/tools/kpallex-orrery-service");
}

bool OrreryServiceProcess::start(const QString &publishedDir, const QString &provisioningFile)
{
    QDir().mkpath(publishedDir);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program(),
                    {QStringLiteral("--root"), publishedDir, QStringLiteral("--provisioning"),
                     provisioningFile, QStringLiteral("--lifetime"), QStringLiteral("600")});
    if (!m_process.waitForStarted(kWaitMs))
        return false;
    // canReadLine() needs a complete line, so a partly received one keeps the loop waiting. A
    // child that exits or stays silent makes the wait fail.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(kWaitMs)) {
            stop();
            return false;
        }
    }
    const QJsonObject first = QJsonDocument::fromJson(m_process.readLine()).object();
    // Output that is not a JSON object gives an empty object, so the port becomes 0 and start()
    // reports failure.
    m_port = static_cast<quint16>(first.value(QStringLiteral("port")).toInt());
    return m_port != 0;
}

bool OrreryServiceProcess::stop()
{
    // A child that has already ended is judged by its exit, so a repeated stop() gives the same
    // answer as the first.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    m_process.terminate();
    if (!m_process.waitForFinished(kWaitMs)) {
        // Having to kill counts as failure even though the child is gone afterwards.
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
        return false;
    }
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QString OrreryServiceProcess::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

OrreryServiceProcess::Answer OrreryServiceProcess::request(const QByteArray &method,
                                                           const QByteArray &target,
                                                           const QByteArray &body) const
{
    // One exchange per connection, read to its end, so no event loop is needed.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(kWaitMs))
        return {};
    // "Connection: close" makes the server end the connection after its answer, which is what ends
    // the read loop below.
    socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                 "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray received;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kWaitMs))
        received += socket.readAll();
    // Picks up bytes that arrived together with the close, when the loop no longer runs.
    received += socket.readAll();
    const int headEnd = received.indexOf("\r\n\r\n");
    const QList<QByteArray> statusLine = received.left(received.indexOf("\r\n")).split(' ');
    // An answer without the blank line after its headers counts as none. "HTTP/1.1 503 Service
    // Unavailable" splits at the spaces, so element 1 is the status 503.
    if (headEnd < 0 || statusLine.size() < 2)
        return {};
    return {statusLine.at(1).toInt(), received.mid(headEnd + 4)};
}

bool OrreryServiceProcess::plan(const QJsonObject &fault)
{
    return request("POST", "/_control", QJsonDocument(fault).toJson(QJsonDocument::Compact))
               .status == 200;
}

bool OrreryServiceProcess::clearPlan()
{
    return request("DELETE", "/_control").status == 200;
}

QList<QJsonObject> OrreryServiceProcess::log(qint64 since) const
{
    QList<QJsonObject> entries;
    const Answer answer = request("GET", "/_log?since=" + QByteArray::number(since));
    // The body holds one JSON object per line, and the final newline leaves an empty piece to
    // skip. A failed request has an empty body and so also gives an empty list.
    for (const QByteArray &line : answer.body.split('\n')) {
        if (!line.isEmpty())
            entries.append(QJsonDocument::fromJson(line).object());
    }
    return entries;
}

bool publishVersion(const QString &publishedDir, qint64 project, qint64 version,
                    const QByteArray &text)
{
    // Project 60, version 3 becomes "60/3.txtpb" below publishedDir.
    return writeFile(projectDir(publishedDir, project) + QStringLiteral("/%1.txtpb").arg(version),
                     text);
}

bool publishDocument(const QString &publishedDir, qint64 project, qint64 version,
                     const QByteArray &bytes)
{
    return writeFile(projectDir(publishedDir, project) + QStringLiteral("/%1.bin").arg(version),
                     bytes);
}

bool publishLanguagePack(const QString &publishedDir, qint64 project, const QString &language,
                         qint64 version, const QByteArray &text)
{
    return writeFile(projectDir(publishedDir, project) +
                         QStringLiteral("/lang/%1/%2.txtpb").arg(language).arg(version),
                     text);
}

bool publishProjectSettings(const QString &publishedDir, qint64 project,
                            const QJsonObject &settings)
{
    return writeFile(projectDir(publishedDir, project) + QStringLiteral("/project.json"),
                     QJsonDocument(settings).toJson());
}

} // namespace kpallex::test
