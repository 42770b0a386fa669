#include "foundation/KPallexConfig.h"
#include "foundation/KPallexUtils.h"

#include <QRandomGenerator>

#include <algorithm>

namespace KPallexUtils {

namespace {

// No schedule may fire again at once, whatever bounds a test store gives.
constexpr qint32 kShortestInterval = 1;

} // namespace

qint32 randomIntervalBetween(qint32 low, qint32 high, quint32 r)
{
    if (high <= low)
        return std::max(low, kShortestInterval);
    // The span of two 32-bit bounds fits 32 unsigned bits; scaling r by it keeps the draw
    // uniform over [low, high) without a modulo bias.
    const quint32 span = quint32(qint64(high) - qint64(low));
    const qint64 offset = qint64((quint64(span) * r) >> 32);
    return qint32(std::max<qint64>(qint64(low) + offset, kShortestInterval));
}

qint32 randomIntervalBetween(qint32 low, qint32 high)
{
    return randomIntervalBetween(low, high, QRandomGenerator::system()->generate());
}

qint32 randomInterval()
{
    static const qint32 low = KPallexConfig::lowestRandomInterval();
    static const qint32 high = KPallexConfig::highestRandomInterval();
    return randomIntervalBetween(low, high);
}

} // namespace KPallexUtils
