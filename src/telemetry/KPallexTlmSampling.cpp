#include "telemetry/KPallexTlmSampling.h"

#include "identity/GetHdid.h"

#include <cstdint>
#include <string>
#include <thread>

namespace {

// Marks the seed as being computed; never a real address.
quint32 *const kComputing = reinterpret_cast<quint32 *>(~std::uintptr_t(0));

// The hardware id is 32 digits; the buffer leaves room for a longer text.
constexpr unsigned int kHdidBufferSize = 40;
constexpr std::size_t kSeedDigits = 4;

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

KPallexTlmSampler::KPallexTlmSampler(HdidSource source) : m_source(source) {}

KPallexTlmSampler &KPallexTlmSampler::instance()
{
    static KPallexTlmSampler sampler(&GetHdid);
    return sampler;
}

quint32 KPallexTlmSampler::seedFromHdid(const char16_t *hdid)
{
    if (!hdid)
        return 0;
    const std::size_t length = std::char_traits<char16_t>::length(hdid);
    if (length < kSeedDigits)
        return 0;
    quint32 value = 0;
    for (const char16_t *c = hdid + length - kSeedDigits; *c != 0; ++c) {
        const int digit = hexDigit(*c);
        if (digit < 0)
            return 0;
        value = value * 16 + static_cast<quint32>(digit);
    }
    return value;
}

bool KPallexTlmSampler::hitsWithSeed(quint32 seed, int ratePerMille)
{
    if (ratePerMille >= 1000)
        return true;
    if (ratePerMille <= 0)
        return false;
    const auto n = static_cast<quint32>(1000.0f / static_cast<float>(ratePerMille) + 0.5f);
    return seed % n == n - 1;
}

quint32 KPallexTlmSampler::seed()
{
    quint32 *pointer = nullptr;
    if (m_seedPointer.compare_exchange_strong(pointer, kComputing, std::memory_order_acquire)) {
        char16_t hdid[kHdidBufferSize] = {};
        m_seed = m_source && m_source(hdid, kHdidBufferSize) != 0 ? seedFromHdid(hdid) : 0;
        m_seedPointer.store(&m_seed, std::memory_order_release);
        return m_seed;
    }
    // Another thread computes it: the wait is at most the hardware id's first derivation.
    while (pointer == kComputing) {
        std::this_thread::yield();
        pointer = m_seedPointer.load(std::memory_order_acquire);
    }
    return *pointer;
}

bool KPallexTlmSampler::randomHit(int ratePerMille)
{
    if (ratePerMille >= 1000 || ratePerMille <= 0)
        return ratePerMille >= 1000;
    return hitsWithSeed(seed(), ratePerMille);
}

bool randomHit(int ratePerMille)
{
    return KPallexTlmSampler::instance().randomHit(ratePerMille);
}
