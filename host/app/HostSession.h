#pragma once
// One run of the host program: it executes command lines in order against the module's
// manager and prints one JSON object per line for every event. A command that waits (sleep,
// wait) holds back the following lines while the event loop keeps running.
#include "EventLoopLag.h"
#include "HostPages.h"
#include "SharedProjectState.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTimer>

class HostModule;
class KPallexManager;

class HostSession : public QObject
{
    Q_OBJECT
public:
    HostSession(const HostModule &module, QObject *parent = nullptr);

    // Prints the module's version and the projects it serves, and registers the receivers.
    void start();
    // Every event then carries "time", in milliseconds since the epoch, so that it can be laid
    // beside the service's request log.
    void setTimestamped(bool timestamped) { m_timestamped = timestamped; }
    void addLine(const QString &line);
    // No more lines will come: quit once the queued ones are done.
    void endOfInput();

public slots:
    void onInitFinished(qint64 projectId);
    void onNotify(qint64 projectId, qint64 moduleId);

private:
    struct Command;
    static const Command *findCommand(const QString &name);

    void printEvent(const QJsonObject &event);
    void printError(const QString &text);
    void runQueued();
    void resume();

    // Each returns false when it waits; the session then resumes by itself.
    bool version(const QStringList &args, const QString &line);
    bool projects(const QStringList &args, const QString &line);
    bool attributes(const QStringList &args, const QString &line);
    bool init(const QStringList &args, const QString &line);
    bool watch(const QStringList &args, const QString &line);
    bool unwatch(const QStringList &args, const QString &line);
    bool get(const QStringList &args, const QString &line);
    bool getEx(const QStringList &args, const QString &line);
    bool group(const QStringList &args, const QString &line);
    bool translation(const QStringList &args, const QString &line);
    bool translations(const QStringList &args, const QString &line);
    bool filter(const QStringList &args, const QString &line);
    bool unfilter(const QStringList &args, const QString &line);
    bool push(const QStringList &args, const QString &line);
    bool account(const QStringList &args, const QString &line);
    bool wait(const QStringList &args, const QString &line);
    bool sleep(const QStringList &args, const QString &line);
    bool quit(const QStringList &args, const QString &line);
    bool step(const QStringList &args, const QString &line);
    bool echo(const QStringList &args, const QString &line);
    bool status(const QStringList &args, const QString &line);
    bool state(const QStringList &args, const QString &line);
    bool signIn(const QStringList &args, const QString &line);
    bool page(const QStringList &args, const QString &line);
    bool pageEval(const QStringList &args, const QString &line);
    bool pageClose(const QStringList &args, const QString &line);
    bool extension(const QStringList &args, const QString &line);
    bool lag(const QStringList &args, const QString &line);
    bool trim(const QStringList &args, const QString &line);

    // The ids the host asks the module about: those of its cloud switch and the two the suite
    // always has.
    QList<qint64> candidateProjects() const;
    bool takePrintedEvent(const QString &key);
    void printData(const char *event, qint64 projectId, qint64 moduleId, bool extended);
    void printState(qint64 projectId, const SharedProjectState &state);

    const HostModule &m_module;
    KPallexManager *m_manager = nullptr;
    QStringList m_queue;
    bool m_waiting = false;
    bool m_inputEnded = false;
    bool m_quitting = false;
    bool m_timestamped = false;
    QTimer m_resumeTimer;
    // What `wait` looks for, and how often each event was printed and waited for, by
    // "event" and by "event/project".
    QString m_waitKey;
    QHash<QString, int> m_printed;
    QHash<QString, int> m_consumed;
    SharedProjectStateWatch m_stateWatch;
    HostPages m_pages;
    EventLoopLag m_lag;
};
