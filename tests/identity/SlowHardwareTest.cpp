// A hardware source that takes seconds: the first filters of a process wait at most the bound,
// and threads asking at once share one derivation and one answer.
#include "FixedHardware.h"
#include "IdentityChecks.h"

#include "KPallexCommonFilters.h"
#include "identity/HdidManager.h"

#include <gtest/gtest.h>

#include <future>

using namespace kpallex::test;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

// Each case configures the process's hardware, so each needs a process of its own (as ctest
// runs them).
std::shared_ptr<FixedHardwareSource> slowHardware(milliseconds delay)
{
    auto source = std::make_shared<FixedHardwareSource>();
    source->attributes = hdid::DiskAttributes{"Slow", "2.0", "SLOW-SERIAL"};
    source->adapters = {pciEthernet("eth0", "00-AA-BB-CC-DD-EE")};
    source->delay = delay;
    EXPECT_TRUE(hdid::HdidManager::configureInstance(source, [] {
        return std::chrono::system_clock::now();
    })) << "run this case in a process of its own";
    return source;
}

struct Answer
{
    QString hdid;
    milliseconds took;
};

Answer filtersAt(Clock::time_point start)
{
    std::this_thread::sleep_until(start);
    const QString hdid =
        KPallexCommonFilters::getAllFilters().value(QStringLiteral("hdid")).toString();
    return {hdid, std::chrono::duration_cast<milliseconds>(Clock::now() - start)};
}

TEST(SlowHardware, TwoThreadsAskingAtOnceGetTheSameIdFromOneDerivation)
{
    auto source = slowHardware(milliseconds(1500));
    const auto start = Clock::now() + milliseconds(50);
    auto first = std::async(std::launch::async, filtersAt, start);
    auto second = std::async(std::launch::async, filtersAt, start);
    const Answer a = first.get();
    const Answer b = second.get();
    const QString expected = QString::fromStdString(
        pythonMd5("Slow2.0 SLOW-SERIAL" + std::string(9, ' ') + "|00-AA-BB-CC-DD-EE"));
    EXPECT_EQ(a.hdid, expected);
    EXPECT_EQ(b.hdid, expected);
    EXPECT_LT(a.took, milliseconds(5000));
    EXPECT_LT(b.took, milliseconds(5000));
    EXPECT_EQ(source->diskQueries, 1);
}

TEST(SlowHardware, FirstFiltersReturnWithinTheBoundAndKeepTheMissingIdForTheProcess)
{
    // Far longer than the bound, so that the slack below holds on a loaded machine and still
    // tells an answer at the bound from one after the derivation.
    auto source = slowHardware(milliseconds(7500));
    const auto start = Clock::now() + milliseconds(50);
    auto first = std::async(std::launch::async, filtersAt, start);
    auto second = std::async(std::launch::async, filtersAt, start);
    const Answer a = first.get();
    const Answer b = second.get();
    // The bound is 5000 ms; the rest is the slack of a loaded, sanitized test machine.
    EXPECT_LT(a.took, milliseconds(7000));
    EXPECT_LT(b.took, milliseconds(7000));
    EXPECT_GE(std::max(a.took, b.took), milliseconds(4900));
    EXPECT_EQ(a.hdid, QString());
    EXPECT_EQ(b.hdid, QString());
    // Not asked again in this process: the next filters come at once, still without an id.
    const Answer later = filtersAt(Clock::now());
    EXPECT_EQ(later.hdid, QString());
    EXPECT_LT(later.took, milliseconds(1000));
    EXPECT_EQ(source->diskQueries, 1);
}

} // namespace
