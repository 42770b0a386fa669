#pragma once
// Happens-before marks for ThreadSanitizer. Debian's Qt is not built for it, so what Qt orders
// inside itself is out of its sight: a queued call or event handed to another thread's loop, and a
// QMutex that a thread had to wait for (the uncontended path is inline atomics the tool follows,
// the wake-up of a waiter happens inside Qt). These marks tell it about the module's own
// hand-overs. Outside the ThreadSanitizer build (KPALLEX_TSAN) they compile to nothing.
#include <QMutex>

#include <utility>

#ifdef KPALLEX_TSAN
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace kplatform {

// What this thread wrote before is visible to a thread that takes over the channel afterwards.
inline void handOver(const void *channel)
{
#ifdef KPALLEX_TSAN
    __tsan_release(const_cast<void *>(channel));
#else
    (void)channel;
#endif
}

inline void takeOver(const void *channel)
{
#ifdef KPALLEX_TSAN
    __tsan_acquire(const_cast<void *>(channel));
#else
    (void)channel;
#endif
}

// A QMutexLocker whose lock and unlock ThreadSanitizer sees, also when one thread waits for
// another.
class OrderedMutexLocker
{
public:
    explicit OrderedMutexLocker(QMutex *mutex) : m_mutex(mutex), m_locker(mutex)
    {
        takeOver(mutex);
    }
    ~OrderedMutexLocker() { handOver(m_mutex); } // before m_locker unlocks
    OrderedMutexLocker(const OrderedMutexLocker &) = delete;
    OrderedMutexLocker &operator=(const OrderedMutexLocker &) = delete;

private:
    QMutex *m_mutex;
    QMutexLocker m_locker;
};

// A callable for QMetaObject::invokeMethod to another thread's loop. Qt copies it into its queued
// call before it posts that: the last member the copy writes hands the copy over, and the call
// takes it over before it runs. What the call wrote is handed back on the channel, for a caller
// that waited for it (Qt::BlockingQueuedConnection) and then takes the channel over.
template <typename Call> class HandedOverCall
{
public:
    HandedOverCall(const void *channel, Call call) : m_call(std::move(call)), m_mark(channel) {}

    void operator()()
    {
        takeOver(&m_mark);
        m_call();
        handOver(m_mark.channel);
    }

private:
    struct Mark
    {
        explicit Mark(const void *c) : channel(c) { handOver(this); }
        Mark(const Mark &other) : channel(other.channel) { handOver(this); }
        Mark &operator=(const Mark &) = delete;
        const void *channel;
    };

    Call m_call;
    Mark m_mark; // last: its copy follows the call's
};

template <typename Call> HandedOverCall<Call> handedOver(const void *channel, Call call)
{
    return HandedOverCall<Call>(channel, std::move(call));
}

} // namespace kplatform
