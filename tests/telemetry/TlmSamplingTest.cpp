// Sampling selects devices, not events: the seed is the value of the hardware id's last four
// hexadecimal digits, and a rate r selects the devices whose seed modulo round(1000 / r) is the
// highest remainder.
#include "telemetry/KPallexTlmSampling.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

struct SeedCase
{
    const char *name;
    std::u16string hdid;
    quint32 seed;
};

const SeedCase kSeedCases[] = {
    {"LastFourDigits", u"0123456789abcdef0123456789ab00ff", 255},
    {"HighestSeed", u"0123456789abcdef0123456789abffff", 65535},
    {"UpperCaseDigits", u"0123456789abcdef0123456789ab00FF", 255},
    {"OnlyTheLastFourCount", u"ffffffffffffffffffffffffffff0001", 1},
    {"NotHexadecimal", u"0123456789abcdef0123456789ab00fg", 0},
    {"SignInsideTheDigits", u"0123456789abcdef0123456789ab-0ff", 0},
    {"BlankInsideTheDigits", u"0123456789abcdef0123456789ab 0ff", 0},
    {"ShorterThanFour", u"fff", 0},
    {"Empty", u"", 0},
};

class SeedTable : public ::testing::TestWithParam<SeedCase>
{
};

TEST_P(SeedTable, SeedIsTheValueOfTheLastFourHexDigits)
{
    EXPECT_EQ(KPallexTlmSampler::seedFromHdid(GetParam().hdid.c_str()), GetParam().seed);
}

INSTANTIATE_TEST_SUITE_P(Hdid, SeedTable, ::testing::ValuesIn(kSeedCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct HitCase
{
    const char *name;
    quint32 seed;
    int rate;
    bool hits;
};

const HitCase kHitCases[] = {
    // A device whose id ends in "00ff".
    {"Seed255Rate1", 255, 1, false},
    {"Seed255Rate250", 255, 250, true},
    {"Seed255Rate500", 255, 500, true},
    {"Seed255Rate100", 255, 100, false},
    {"Seed999Rate1", 999, 1, true},
    {"Seed99Rate10", 99, 10, true},
    {"Seed1999Rate1", 1999, 1, true},
    // 300, 333 and 400 all round to one device in three.
    {"Seed2Rate300", 2, 300, true},
    {"Seed2Rate333", 2, 333, true},
    {"Seed2Rate400", 2, 400, true},
    {"Seed1Rate400", 1, 400, false},
    // 666 still halves the devices; from 667 up every device reports.
    {"Seed2Rate666", 2, 666, false},
    {"Seed3Rate666", 3, 666, true},
    {"Seed2Rate667", 2, 667, true},
    // A device without hardware id reports only from 667 up.
    {"Seed0Rate1", 0, 1, false},
    {"Seed0Rate500", 0, 500, false},
    {"Seed0Rate666", 0, 666, false},
    {"Seed0Rate667", 0, 667, true},
    {"Seed0Rate999", 0, 999, true},
    {"Rate1000", 0, 1000, true},
    {"RateAbove1000", 0, 5000, true},
    {"Rate0", 999, 0, false},
    {"NegativeRate", 999, -5, false},
};

class HitTable : public ::testing::TestWithParam<HitCase>
{
};

TEST_P(HitTable, DeviceReportsWhenItsSeedFallsInTheSample)
{
    const HitCase &c = GetParam();
    EXPECT_EQ(KPallexTlmSampler::hitsWithSeed(c.seed, c.rate), c.hits);
}

INSTANTIATE_TEST_SUITE_P(Rates, HitTable, ::testing::ValuesIn(kHitCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Fake hardware ids for a sampler of the test's own.
std::atomic<int> g_asked{0};

int hdidEnding00ff(char16_t *buffer, unsigned int size)
{
    ++g_asked;
    const std::u16string id = u"0123456789abcdef0123456789ab00ff";
    if (size <= id.size())
        return 0;
    std::memcpy(buffer, id.c_str(), (id.size() + 1) * sizeof(char16_t));
    return 1;
}

int noHdid(char16_t *, unsigned int)
{
    ++g_asked;
    return 0;
}

TEST(KPallexTlmSampler, DecidesFromTheDevicesHardwareIdAskedOnce)
{
    g_asked = 0;
    KPallexTlmSampler sampler(&hdidEnding00ff);
    EXPECT_FALSE(sampler.randomHit(1));
    EXPECT_TRUE(sampler.randomHit(250));
    EXPECT_TRUE(sampler.randomHit(500));
    EXPECT_EQ(sampler.seed(), 255u);
    EXPECT_EQ(g_asked.load(), 1);
}

TEST(KPallexTlmSampler, DeviceWithoutHardwareIdHasSeedZero)
{
    g_asked = 0;
    KPallexTlmSampler sampler(&noHdid);
    EXPECT_FALSE(sampler.randomHit(666));
    EXPECT_TRUE(sampler.randomHit(667));
    EXPECT_EQ(sampler.seed(), 0u);
    EXPECT_EQ(g_asked.load(), 1);
}

TEST(KPallexTlmSampler, FullAndZeroRatesDecideWithoutTheHardwareId)
{
    g_asked = 0;
    KPallexTlmSampler sampler(&hdidEnding00ff);
    EXPECT_TRUE(sampler.randomHit(1000));
    EXPECT_TRUE(sampler.randomHit(1001));
    EXPECT_FALSE(sampler.randomHit(0));
    EXPECT_FALSE(sampler.randomHit(-1));
    EXPECT_EQ(g_asked.load(), 0) << "the hardware id may block; these rates must not wait for it";
}

} // namespace
