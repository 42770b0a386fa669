/*
 * Answers both time queries through one atomic pointer, using the system clock while it is null.
 */
#include "store/KPallexClock.h"

#include <atomic>

namespace {

std::atomic<const KPallexClock *> g_clock{nullptr};

} // namespace

qint64 KPallexClock::now()
{
    // Loaded once, so the null test and the call use the same clock even if install() runs in
    // between.
    const KPallexClock *clock = g_clock.load(std::memory_order_acquire);
    return clock ? clock->secsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
}

QDateTime KPallexClock::currentDateTime()
{
    const KPallexClock *clock = g_clock.load(std::memory_order_acquire);
    return clock ? QDateTime::fromSecsSinceEpoch(clock->secsSinceEpoch())
                 : QDateTime::currentDateTime();
}

void KPallexClock::install(const KPallexClock *clock)
{
    // Release pairs with the acquire loads: a thread that sees the pointer also sees the clock
    // fully constructed.
    g_clock.store(clock, std::memory_order_release);
}
