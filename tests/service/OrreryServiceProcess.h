#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

namespace kpallex::test {

// The local Orrery service (tools/orrery-service) as a child process of a test, on a free
// loopback port. It ends with this object, and on its own when the test process dies.
class OrreryServiceProcess
{
public:
    struct Answer
    {
        int status = 0; // 0 when no HTTP answer arrived
        QByteArray body;
    };

    OrreryServiceProcess() = default;
    ~OrreryServiceProcess();
    OrreryServiceProcess(const OrreryServiceProcess &) = delete;
    OrreryServiceProcess &operator=(const OrreryServiceProcess &) = delete;

    // publishedDir holds the published projects (see the publish helpers below);
    // provisioningFile is the one the module reads (TestEnvironment's writeProvisioning).
    bool start(const QString &publishedDir, const QString &provisioningFile);
    // SIGTERM and wait; true when the service ended cleanly.
    bool stop();

    quint16 port() const { return m_port; }
    // The address to give the module as its "baseUrl" and "cdnUrl": "http://127.0.0.1:N/".
    QString baseUrl() const;

    // A planned fault, as the service's /_control takes it, e.g.
    // {"kind": "ids", "fault": "429", "retryAfter": 600}.
    bool plan(const QJsonObject &fault);
    bool clearPlan();
    // The requests received after the given sequence number, oldest first.
    QList<QJsonObject> log(qint64 since = 0) const;

    Answer request(const QByteArray &method, const QByteArray &target,
                   const QByteArray &body = QByteArray()) const;

    static QString program();

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// Publishing into a service's folder; text is protobuf text format of GetVersionData or
// GetI18nData, settings the optional project.json ({"encryptAnswers": ..., "rules": [...]}).
bool publishVersion(const QString &publishedDir, qint64 project, qint64 version,
                    const QByteArray &text);
// A document sent exactly as given (".bin"), e.g. one serialized at an exact size.
bool publishDocument(const QString &publishedDir, qint64 project, qint64 version,
                     const QByteArray &bytes);
bool publishLanguagePack(const QString &publishedDir, qint64 project, const QString &language,
                         qint64 version, const QByteArray &text);
bool publishProjectSettings(const QString &publishedDir, qint64 project,
                            const QJsonObject &settings);

} // namespace kpallex::test
