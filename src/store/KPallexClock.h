#pragma once
// The store's one source of the current time: the system clock, unless a test installs a clock
// of its own. Effectiveness windows, ids lifetimes and the flow-control window are judged against
// it, and the shared project state's next time and change stamp are taken from it.
#include <QDateTime>
#include <QtGlobal>

class KPallexClock
{
public:
    virtual ~KPallexClock() = default;
    virtual qint64 secsSinceEpoch() const = 0;

    // Seconds since the Unix epoch from the installed clock.
    static qint64 now();
    // The same moment as a local date-time.
    static QDateTime currentDateTime();
    // Installs a clock (not owned; it must outlive its use); null restores the system clock.
    static void install(const KPallexClock *clock);
};
