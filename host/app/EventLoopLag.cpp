#include "EventLoopLag.h"

#include <ctime>

namespace {

constexpr int kIntervalMs = 1;

qint64 threadBusyNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

EventLoopLag::EventLoopLag(QObject *parent) : QObject(parent)
{
    // A coarse timer may fire up to 5% of its interval late by design; that is not the thread's.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &EventLoopLag::onTick);
}

void EventLoopLag::start()
{
    m_longestNs = 0;
    m_longestBusyNs = 0;
    m_ticks = 0;
    m_clock.start();
    m_lastNs = 0;
    m_lastBusyNs = threadBusyNs();
    m_timer.start();
}

void EventLoopLag::stop()
{
    if (!m_timer.isActive())
        return;
    // The time since the last tick counts too: the stop may itself come late.
    onTick();
    m_timer.stop();
}

void EventLoopLag::onTick()
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 busy = threadBusyNs();
    const qint64 late = now - m_lastNs - qint64(kIntervalMs) * 1000000;
    if (late > m_longestNs) {
        m_longestNs = late;
        m_longestBusyNs = busy - m_lastBusyNs;
    }
    m_lastNs = now;
    m_lastBusyNs = busy;
    ++m_ticks;
}
