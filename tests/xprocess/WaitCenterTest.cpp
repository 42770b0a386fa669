// The wait center on the platform's thread-pool waits, with eventfds as the waited handles.
#include "xprocess/WaitCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Owns one eventfd as a handle to wait on. It is readable from signal() until take() reads it, and
// signals sent in between add up in its counter, so one take() clears them all.
class EventFd
{
public:
    EventFd() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~EventFd() { ::close(m_fd); }
    int fd() const { return m_fd; }
    void signal() const
    {
        const uint64_t one = 1;
        // A fatal assertion needs a function returning void, and it leaves only signal(), not the
        // calling test.
        ASSERT_EQ(::write(m_fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    void take() const
    {
        uint64_t value = 0;
        // The descriptor is non-blocking, so a read with nothing signalled fails at once instead
        // of hanging the callback; that result is ignored on purpose.
        [[maybe_unused]] const ssize_t taken = ::read(m_fd, &value, sizeof value);
    }

private:
    int m_fd;
};

// Counts the callbacks of one registration and lets a test wait for a number of them.
class CallbackLog
{
public:
    // Called from the wait's callback while the test thread reads the log, hence the lock here and
    // in the readers, which return copies.
    void record(int context, unsigned long result)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_contexts.push_back(context);
        m_results.push_back(result);
        m_changed.notify_all();
    }
    bool waitFor(size_t count, std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate counts all callbacks since the log was made, not since this call, so one
        // that arrived before the wait began is not missed. False means the timeout passed first.
        return m_changed.wait_for(lock, timeout, [&] { return m_contexts.size() >= count; });
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_contexts.size();
    }
    std::vector<int> contexts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_contexts;
    }
    std::vector<unsigned long> results()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_results;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_contexts;
    std::vector<unsigned long> m_results;
};

// Each test gets its own center. The address of key serves only as the identity half of a key and
// handle pair.
class WaitCenterTest : public ::testing::Test
{
protected:
    kconcurrent::WaitCenter center;
    int key = 0;
};

TEST_F(WaitCenterTest, CallsOncePerSignalWithTheHandleAsContextAndResultZero)
{
    EventFd event;
    CallbackLog log;
    ASSERT_TRUE(center.registerWait(&key, event.fd(), [&](int context, unsigned long result) {
        // Without this read the handle would stay readable and one signal would bring further
        // callbacks.
        event.take();
        log.record(context, result);
    }));
    for (size_t signals = 1; signals <= 3; ++signals) {
        event.signal();
        // Waiting before the next signal keeps the three apart; sent together they could merge in
        // the eventfd counter and give fewer callbacks.
        ASSERT_TRUE(log.waitFor(signals));
    }
    // Leaves time for a surplus fourth callback, which the exact comparisons below would catch.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log.contexts(), std::vector<int>(3, event.fd()));
    EXPECT_EQ(log.results(), std::vector<unsigned long>(3, 0));
    center.unregisterWait(&key, event.fd());
}

TEST_F(WaitCenterTest, RefusesAPairRegisteredTwice)
{
    EventFd event;
    ASSERT_TRUE(center.registerWait(&key, event.fd(), [](int, unsigned long) {}));
    EXPECT_FALSE(center.registerWait(&key, event.fd(), [](int, unsigned long) {}));
    center.unregisterWait(&key, event.fd());
    // One unregisterWait() empties the center, so the refused attempt left nothing behind.
    EXPECT_TRUE(center.isEmpty());
}

TEST_F(WaitCenterTest, OneKeyWithTwoHandlesGivesTwoIndependentWaits)
{
    EventFd first;
    EventFd second;
    CallbackLog firstLog;
    CallbackLog secondLog;
    ASSERT_TRUE(center.registerWait(&key, first.fd(), [&](int context, unsigned long result) {
        first.take();
        firstLog.record(context, result);
    }));
    ASSERT_TRUE(center.registerWait(&key, second.fd(), [&](int context, unsigned long result) {
        second.take();
        secondLog.record(context, result);
    }));
    center.unregisterWait(&key, first.fd());
    EXPECT_FALSE(center.isEmpty());
    // Both handles are signalled after the first pair is gone. The callback of the second shows
    // that waits still work, so the empty first log is not just a matter of timing.
    second.signal();
    first.signal();
    ASSERT_TRUE(secondLog.waitFor(1));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(firstLog.count(), 0u);
    center.unregisterWait(&key, second.fd());
    EXPECT_TRUE(center.isEmpty());
}

TEST_F(WaitCenterTest, UnregisteringFromInsideItsOwnCallbackReturnsAndNothingFollows)
{
    EventFd event;
    CallbackLog log;
    ASSERT_TRUE(center.registerWait(&key, event.fd(), [&](int context, unsigned long result) {
        // Waiting here for the running callback to end would be a wait for itself and never
        // return. The record comes afterwards, so waitFor(1) succeeds only if this call came back.
        center.unregisterWait(&key, event.fd());
        log.record(context, result);
        // Left readable on purpose: a wait that re-armed would fire at once.
    }));
    event.signal();
    ASSERT_TRUE(log.waitFor(1));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(log.count(), 1u);
    EXPECT_TRUE(center.isEmpty());
}

TEST_F(WaitCenterTest, UnregisteringWhileTheCallbackRunsWaitsForItToReturn)
{
    EventFd event;
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    ASSERT_TRUE(center.registerWait(&key, event.fd(), [&](int, unsigned long) {
        event.take();
        entered = true;
        std::this_thread::sleep_for(300ms);
        returned = true;
    }));
    event.signal();
    // Unregistering must meet a callback that is already running. Without this loop it could come
    // first, the callback might not run at all, and returned would stay false.
    while (!entered)
        std::this_thread::sleep_for(1ms);
    center.unregisterWait(&key, event.fd());
    // The callback sets this only after its 300 ms sleep, so an unregisterWait() that returned
    // early would find it false.
    EXPECT_TRUE(returned);
}

TEST_F(WaitCenterTest, NoCallbackStartsOnceUnregisterReturned)
{
    // Signals keep coming from another thread while the pair goes: whatever ran before, nothing
    // may run after unregisterWait returned.
    for (int round = 0; round < 20; ++round) {
        EventFd event;
        std::atomic<bool> unregistered{false};
        std::atomic<int> late{0};
        ASSERT_TRUE(center.registerWait(&key, event.fd(), [&](int, unsigned long) {
            event.take();
            // The flag is set only after unregisterWait() returned, so a callback that sees it was
            // still running beyond that point.
            if (unregistered)
                ++late;
        }));
        std::atomic<bool> stopSignalling{false};
        std::thread signaller([&] {
            while (!stopSignalling) {
                event.signal();
                std::this_thread::sleep_for(100us);
            }
        });
        std::this_thread::sleep_for(5ms);
        center.unregisterWait(&key, event.fd());
        unregistered = true;
        // Signals go on during this pause, giving a wait that survived the chance to fire.
        std::this_thread::sleep_for(5ms);
        stopSignalling = true;
        // The thread writes to the event and reads the stop flag, so it has to end before both go
        // out of scope with the round.
        signaller.join();
        EXPECT_EQ(late, 0) << "round " << round;
    }
    EXPECT_TRUE(center.isEmpty());
}

TEST(WaitCenterLifetime, DestroyingTheCenterStopsEveryWait)
{
    EventFd event;
    std::atomic<int> calls{0};
    {
        // The inner scope destroys the center with its wait still registered, while event and
        // calls, which the callback uses, live on.
        kconcurrent::WaitCenter center;
        int key = 0;
        ASSERT_TRUE(center.registerWait(&key, event.fd(), [&](int, unsigned long) {
            event.take();
            ++calls;
        }));
    }
    event.signal();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls, 0);
}

} // namespace
