#pragma once
// Per-device sampling of telemetry events. A seed taken from the device's hardware id decides
// once and for all, for each rate, whether this device reports: every process of the device
// answers alike, and an event sampled at a rate comes from that share of the devices.
#include <QtGlobal>

#include <atomic>

class KPallexTlmSampler
{
public:
    // Fills a buffer of `size` wide characters with the hardware id; 0 when there is none.
    using HdidSource = int (*)(char16_t *buffer, unsigned int size);

    // The seed comes from the source, asked at most once, by the first hit that needs it.
    explicit KPallexTlmSampler(HdidSource source);
    KPallexTlmSampler(const KPallexTlmSampler &) = delete;
    KPallexTlmSampler &operator=(const KPallexTlmSampler &) = delete;

    // The process-wide sampler over the device's hardware id.
    static KPallexTlmSampler &instance();

    // Whether this device reports events sampled at ratePerMille. Rates of 1000 and more always
    // hit and rates of 0 and less never do; neither asks for the seed.
    bool randomHit(int ratePerMille);
    // 0 to 65535; computed on first use (which may wait for the hardware id).
    quint32 seed();

    // The value of the id's last four characters as hexadecimal digits; 0 for a shorter id or
    // one whose last four are not all hexadecimal digits.
    static quint32 seedFromHdid(const char16_t *hdid);
    // The decision for a given seed: 1 in n = 1000 / rate devices (rounded) reports.
    static bool hitsWithSeed(quint32 seed, int ratePerMille);

private:
    HdidSource m_source;
    // Null before the computation, kComputing while one thread computes, then &m_seed.
    std::atomic<quint32 *> m_seedPointer{nullptr};
    quint32 m_seed = 0;
};

// The process-wide sampler's decision.
bool randomHit(int ratePerMille);
