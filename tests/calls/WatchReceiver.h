#pragma once
// What the tests watch with: a host object that records every change notice it is called with,
// and a wait that runs the caller's event loop, where queued notices are delivered.
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPair>

#include <functional>

namespace callstest {

class WatchReceiver : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const QList<QPair<qint64, qint64>> &notices() const { return m_notices; }
    int count() const { return m_notices.size(); }
    int initedCount() const { return m_inited; }

public slots:
    void onDataChanged(qint64 projectId, qint64 moduleId)
    {
        m_notices.append({projectId, moduleId});
    }
    void onInited(qint64) { ++m_inited; }

private:
    QList<QPair<qint64, qint64>> m_notices;
    int m_inited = 0;
};

inline const QString kReceiverSlot = QString::fromLatin1(SLOT(onDataChanged(qint64, qint64)));

// Runs the event loop until done() holds or timeoutMs have passed; answers done().
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Lets queued deliveries that are not expected to come have their chance.
inline void settle(int ms = 200)
{
    waitUntil([] { return false; }, ms);
}

// The module's log file as the host configuration line "files/log" names it, and its text.
inline QString logFile()
{
    return kpallex::test::root() + QStringLiteral("/kpallex.log");
}

inline QString logFileConfig()
{
    return QStringLiteral("files/log=") + logFile();
}

inline QByteArray logText()
{
    QFile file(logFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace callstest
