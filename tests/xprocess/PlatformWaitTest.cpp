// The platform layers under the wait center and the notifier: thread-pool waits on descriptors
// and the change watch of a registry key.
#include "XprocessChecks.h"
#include "platform/Registry.h"
#include "platform/RegistryWatch.h"
#include "platform/ThreadPoolWait.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

int newEventFd()
{
    // Non-blocking, so a read of a zero counter fails at once instead of hanging the test.
    return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// The assertion needs a void function and, on failure, leaves only this helper; the calling test
// runs on.
void signal(int fd)
{
    const uint64_t one = 1;
    ASSERT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
}

// Reading returns the sum of the writes since the last read and resets the counter to zero: two
// signals give 2, none gives 0.
uint64_t take(int fd)
{
    uint64_t value = 0;
    return ::read(fd, &value, sizeof value) == sizeof value ? value : 0;
}

// Polling leaves the counter as it is, so a later take() still sees the signal. With 0 ms it only
// looks, without waiting.
bool readableWithin(int fd, int ms)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, ms) == 1;
}

// Gives up after about 5 s (2500 sleeps of 2 ms) without reporting it, so callers check the value
// themselves afterwards.
void waitUntilTrue(const std::atomic<int> &value, int expected)
{
    for (int i = 0; i < 2500 && value != expected; ++i)
        std::this_thread::sleep_for(2ms);
}

TEST(ThreadPoolWait, ANewArmReplacesTheEarlierOne)
{
    const int first = newEventFd();
    const int second = newEventFd();
    std::atomic<int> calls{0};
    auto wait = kplatform::ThreadPoolWait::create([&](unsigned long result) {
        EXPECT_EQ(result, kplatform::kWaitSignaled);
        ++calls;
    });
    ASSERT_TRUE(wait);
    ASSERT_TRUE(wait->set(first));
    ASSERT_TRUE(wait->set(second));
    signal(first);
    // A callback from the replaced arm would come on another thread, so it gets time to show up
    // before the count is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls, 0);
    signal(second);
    waitUntilTrue(calls, 1);
    EXPECT_EQ(calls, 1);
    // One firing per arm, although the descriptor stays readable.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls, 1);
    // The wait goes before its descriptors are closed, so it never outlives a number the system
    // may hand out again.
    wait.reset();
    ::close(first);
    ::close(second);
}

TEST(ThreadPoolWait, TwoWaitsOnOneDescriptorBothFire)
{
    const int fd = newEventFd();
    std::atomic<int> calls{0};
    auto one = kplatform::ThreadPoolWait::create([&](unsigned long) { ++calls; });
    auto two = kplatform::ThreadPoolWait::create([&](unsigned long) { ++calls; });
    ASSERT_TRUE(one->set(fd));
    ASSERT_TRUE(two->set(fd));
    // Nobody reads the counter, so the descriptor stays readable and neither wait can take the
    // signal from the other.
    signal(fd);
    waitUntilTrue(calls, 2);
    EXPECT_EQ(calls, 2);
    one.reset();
    two.reset();
    ::close(fd);
}

TEST(ThreadPoolWait, ClosingFromInsideItsOwnCallbackReturns)
{
    const int fd = newEventFd();
    std::atomic<int> calls{0};
    std::unique_ptr<kplatform::ThreadPoolWait> wait;
    wait = kplatform::ThreadPoolWait::create([&](unsigned long) {
        // The count rises only after the reset, so reaching 1 shows that the reset returned. A
        // close that waited for this very callback would hang here.
        wait.reset();
        ++calls;
    });
    ASSERT_TRUE(wait->set(fd));
    signal(fd);
    waitUntilTrue(calls, 1);
    EXPECT_EQ(calls, 1);
    ::close(fd);
}

// A callback that arms its wait again lets the next firing start on another thread before it has
// itself returned: closing the wait must still wait for that second callback.
TEST(ThreadPoolWait, WaitingForCallbacksWaitsForOneThatStartedBeforeTheRearmingOneReturned)
{
    const int fd = newEventFd();
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    std::unique_ptr<kplatform::ThreadPoolWait> wait;
    wait = kplatform::ThreadPoolWait::create([&](unsigned long) {
        const int call = ++started;
        if (call == 1) {
            wait->set(fd); // still readable: fires again at once
            // Staying until the second callback has started makes the two overlap; after the
            // return only the second is still running.
            waitUntilTrue(started, 2);
            return;
        }
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(wait->set(fd));
    signal(fd);
    waitUntilTrue(started, 2);
    ASSERT_EQ(started, 2);
    std::atomic<bool> waited{false};
    // The call is expected to block, so it gets its own thread while the test watches the flag.
    std::thread waiter([&] {
        wait->waitForCallbacks();
        waited = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(waited) << "returned while the second callback still runs";
    // Released only after the check above; join() then returns once the second callback has let
    // the waiter go.
    release = true;
    waiter.join();
    EXPECT_TRUE(waited);
    wait.reset();
    ::close(fd);
}

TEST(ThreadPoolWait, AnUnusableDescriptorCannotBeArmed)
{
    auto wait = kplatform::ThreadPoolWait::create([](unsigned long) {});
    EXPECT_FALSE(wait->set(987654));
    // Unlike a number that is not open, -1 is accepted.
    EXPECT_TRUE(wait->set(-1));
}

class RegistryWatchTest : public ::testing::Test
{
protected:
    static void write(const std::u16string &text)
    {
        kplatform::RegistryKey key(kplatform::RegistryHive::CurrentUser,
                                   xprocess::test::notifyKey());
        ASSERT_TRUE(key.write("notify", kplatform::RegistryValue::fromText(text)));
    }

    kplatform::RegistryWatch watch{kplatform::RegistryHive::CurrentUser,
                                   xprocess::test::notifyKey()};
};

TEST_F(RegistryWatchTest, SignalsOncePerArm)
{
    ASSERT_TRUE(watch.isValid());
    ASSERT_TRUE(watch.arm());
    write(u"one");
    ASSERT_TRUE(readableWithin(watch.eventFd(), 5000));
    write(u"two");
    std::this_thread::sleep_for(100ms);
    // The second write came after the arm was used up, so the counter holds 1 and not 2.
    EXPECT_EQ(take(watch.eventFd()), 1u);
    EXPECT_FALSE(readableWithin(watch.eventFd(), 100));
}

TEST_F(RegistryWatchTest, AChangeBeforeTheReArmSignalsAtTheReArm)
{
    ASSERT_TRUE(watch.arm());
    write(u"one");
    ASSERT_TRUE(readableWithin(watch.eventFd(), 5000));
    write(u"two");
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(watch.arm()); // takes the first signal and reports the second change
    // No waiting: the signal must already be there when arm() returns.
    EXPECT_TRUE(readableWithin(watch.eventFd(), 0));
    // Takes the signal of the second change; nothing was written since, so the descriptor stays
    // quiet.
    ASSERT_TRUE(watch.arm());
    EXPECT_FALSE(readableWithin(watch.eventFd(), 200));
}

TEST_F(RegistryWatchTest, AnInvalidPathGivesAnInvalidWatch)
{
    kplatform::RegistryWatch invalid(kplatform::RegistryHive::CurrentUser, "Hardware\\x\\y");
    EXPECT_FALSE(invalid.isValid());
    EXPECT_EQ(invalid.eventFd(), -1);
    EXPECT_FALSE(invalid.arm());
}

} // namespace
