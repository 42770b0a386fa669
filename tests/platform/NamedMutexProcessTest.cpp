// Named mutexes and semaphores between real processes: a helper process holds the object.
#include "ProbeProcess.h"

#include <platform/NamedMutex.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using kpallex::test::ProbeHolder;
using kplatform::NamedMutex;
using kplatform::NamedSemaphore;
using Clock = std::chrono::steady_clock;

namespace {

const char *const kName = "tavo_kpallex_60";

long long elapsedMs(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// What "at once" and "gives up after its time" can promise on a loaded machine: far less than a
// wait for the holder (for ever here), far more than a stalled scheduler takes.
constexpr long long kAtOnceMs = 1000;
constexpr long long kSlackMs = 2000;

TEST(NamedMutexAcrossProcesses, AHeldMutexFailsAZeroTryAndTimesOutATimedOne)
{
    ProbeHolder holder;
    ASSERT_TRUE(holder.start({"hold-mutex", kName, "-1"}));
    NamedMutex mutex(kName);

    Clock::time_point start = Clock::now();
    EXPECT_FALSE(mutex.tryLock(0));
    EXPECT_LT(elapsedMs(start), kAtOnceMs);

    start = Clock::now();
    EXPECT_FALSE(mutex.tryLock(200));
    const long long waited = elapsedMs(start);
    EXPECT_GE(waited, 200); // the wait's own steady clock never ends it early
    EXPECT_LT(waited, 200 + kSlackMs);
    EXPECT_FALSE(mutex.isLocked());

    ASSERT_TRUE(holder.finish());
    EXPECT_TRUE(mutex.tryLock(0));
}

TEST(NamedMutexAcrossProcesses, AKilledOwnersMutexIsTakenAtOnce)
{
    ProbeHolder holder;
    ASSERT_TRUE(holder.start({"hold-mutex", kName, "-1"}));
    NamedMutex mutex(kName);
    ASSERT_FALSE(mutex.tryLock(0));

    holder.kill();
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(mutex.tryLock(0));
    EXPECT_LT(elapsedMs(start), kAtOnceMs);
}

TEST(NamedMutexAcrossProcesses, AnUnlimitedWaitReturnsWhenTheOwnerReleases)
{
    ProbeHolder holder;
    ASSERT_TRUE(holder.start({"hold-mutex", kName, "-1"}));
    NamedMutex mutex(kName);
    auto taken = std::async(std::launch::async,
                            [&mutex] { return mutex.tryLock(kplatform::kWaitInfinite); });
    // The holder keeps it until told to let go, so the wait cannot have ended by itself.
    EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    ASSERT_TRUE(holder.finish());
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(taken.get());
}

TEST(NamedMutexAcrossProcesses, ATimedWaitSucceedsWhenTheOwnerReleasesInTime)
{
    ProbeHolder holder;
    ASSERT_TRUE(holder.start({"hold-mutex", kName, "100"}));
    NamedMutex mutex(kName);
    EXPECT_TRUE(mutex.tryLock(5000));
}

TEST(NamedMutexAcrossProcesses, ASemaphoreCountsHoldersOfAllProcesses)
{
    ProbeHolder first;
    ProbeHolder second;
    ASSERT_TRUE(first.start({"hold-semaphore", "kpallex_ids_semaphore", "2", "-1"}));
    ASSERT_TRUE(second.start({"hold-semaphore", "kpallex_ids_semaphore", "2", "-1"}));
    NamedSemaphore semaphore("kpallex_ids_semaphore", 2);
    EXPECT_FALSE(semaphore.acquire(0));
    EXPECT_FALSE(semaphore.acquire(50));

    // A holder that died frees its slot with its process.
    second.kill();
    EXPECT_TRUE(semaphore.acquire(0));
    ASSERT_TRUE(first.finish());
}

} // namespace
