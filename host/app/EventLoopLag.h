#pragma once
// How long the host thread was kept from its event loop: a timer that should fire every
// millisecond, and the longest time it fired late while it ran. Whatever the thread does between
// two of its events (a slot of the module, a getter waiting for the module's lock) shows as one
// late tick, and so does a time the system did not run the thread at all; the processor time the
// thread used meanwhile tells the two apart.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class EventLoopLag : public QObject
{
    Q_OBJECT
public:
    explicit EventLoopLag(QObject *parent = nullptr);

    // Forgets what an earlier run measured.
    void start();
    // Stops; what the run measured stays readable.
    void stop();

    // The longest time between two ticks beyond the interval, in milliseconds.
    double longestMs() const { return double(m_longestNs) / 1e6; }
    // The processor time the thread used in that longest time between two ticks.
    double longestBusyMs() const { return double(m_longestBusyNs) / 1e6; }
    int ticks() const { return m_ticks; }

private:
    void onTick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_lastBusyNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestBusyNs = 0;
    int m_ticks = 0;
};
