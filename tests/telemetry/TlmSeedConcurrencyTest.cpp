// Threads that ask for the first sampling decision at once compute the seed once and agree.
#include "telemetry/KPallexTlmSampling.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_asked{0};

// Slow enough that every thread arrives while the first one is still computing.
int slowHdid(char16_t *buffer, unsigned int size)
{
    ++g_asked;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::u16string id = u"0123456789abcdef0123456789ab0103";
    if (size <= id.size())
        return 0;
    std::memcpy(buffer, id.c_str(), (id.size() + 1) * sizeof(char16_t));
    return 1;
}

TEST(KPallexTlmSampler, ThreadsAskingAtOnceComputeTheSeedOnce)
{
    KPallexTlmSampler sampler(&slowHdid);
    constexpr int kThreads = 4;
    std::atomic<int> ready{0};
    std::vector<quint32> seeds(kThreads);
    std::vector<char> hits(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            hits[i] = sampler.randomHit(250);
            seeds[i] = sampler.seed();
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(g_asked.load(), 1);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seeds[i], 0x0103u);
        EXPECT_TRUE(hits[i]) << "0x103 = 259, and 259 mod 4 = 3";
    }
}

} // namespace
