#pragma once
// A clock the test sets. Installed for the life of the object.
#include "store/KPallexClock.h"

#include <atomic>

class ManualClock : public KPallexClock
{
public:
    explicit ManualClock(qint64 now) : m_now(now) { KPallexClock::install(this); }
    ~ManualClock() override { KPallexClock::install(nullptr); }

    qint64 secsSinceEpoch() const override { return m_now.load(); }
    void set(qint64 now) { m_now.store(now); }
    void advance(qint64 seconds) { m_now.fetch_add(seconds); }

private:
    std::atomic<qint64> m_now;
};
