// Named mutexes and semaphores between real processes: a helper process holds the object.
#include "ProbeProcess.h"

#include <platform/NamedMutex.h>

#include <gtest/gtest.h>

#include <chrono>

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

TEST(NamedMutexAcrossProcesses, AHeldMutexFailsAZeroTryAndTimesOutATimedOne)
{
    ProbeHolder holder;
    ASSERT_TRUE(holder.start({"hold-mutex", kName, "-1"}));
    NamedMutex mutex(kName);

    Clock::time_point start = Clock::now();
    EXPECT_FALSE(mutex.tryLock(0));
    EXPECT_LT(elapsedMs(start), 50);

    start = Clock::now();
    EXPECT_FALSE(mutex.tryLock(200));
    const long long waited = elapsedMs(start);
    EXPECT_GE(waited, 200);
    EXPECT_LT(waited, 500); // room for a loaded machine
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
    EXPECT_LT(elapsedMs(start), 50);
}

TEST(NamedMutexAcrossProcesses, AnUnlimitedWaitReturnsWhenTheOwnerReleases)
{
    ProbeHolder holder;
    ASSERT_TRUE(holder.start({"hold-mutex", kName, "300"}));
    NamedMutex mutex(kName);
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(mutex.tryLock(kplatform::kWaitInfinite));
    const long long waited = elapsedMs(start);
    EXPECT_GE(waited, 150);
    EXPECT_LT(waited, 5000);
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
