#pragma once
// What the tests of the cross-process notification share: the project's watched key, a reply
// stand-in that records what the shared state tells it, and waiting with the event loop running.
#include "xprocess/KPallexProcessNotifyClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QThread>

#include <functional>
#include <string>

namespace xprocess::test {

constexpr qint64 kProject = 60;

// The registry key that holds a project's notify value in the module's store.
inline std::string notifyKey(qint64 projectId = kProject)
{
    return "Software\\Halvern\\Vivura\\6.0\\plugins\\kpallex\\" + std::to_string(projectId) +
           "\\notify";
}

// Runs the event loop until done() holds or timeoutMs passed; the last answer of done().
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    return true;
}

// Lets the event loop run for a while, for the cases where nothing must arrive.
inline void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

struct VersionCall
{
    bool configChanged;
    bool stampChanged;
    qint64 configVersion;
    qint64 changeStamp;
    qint64 langVersion;
};

class RecordingReply : public KPallexProcessNotifyClient
{
public:
    explicit RecordingReply(qint64 projectId = kProject)
        : m_item(projectId, 3600, {}, {}, {}, {}, {}, {}, {})
    {
    }

    const KPallexItem &item() override { return m_item; }
    void onNextRequestTimeChanged(const QDateTime &next) override { nextTimes.append(next); }
    void onVersionChanged(bool configChanged, bool stampChanged, qint64 configVersion,
                          qint64 changeStamp, qint64 langVersion) override
    {
        versions.append({configChanged, stampChanged, configVersion, changeStamp, langVersion});
    }

    QList<QDateTime> nextTimes;
    QList<VersionCall> versions;

private:
    KPallexItem m_item;
};

} // namespace xprocess::test
