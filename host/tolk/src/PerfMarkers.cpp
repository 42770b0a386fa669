#include "tolk/tolk.h"

#include <QHash>

#include <atomic>

namespace PerfProxy {

// The host's performance tool records on Windows only; here the markers are kept so the marked
// code runs unchanged, and the tool is never recording.
bool g_perfToolEnabled = false;

namespace {
std::atomic<uint16_t> g_nextId{1};
} // namespace

KEnvState::KEnvState(const char *tag, const char *sub)
    : id1(g_nextId.fetch_add(1, std::memory_order_relaxed)),
      id2(static_cast<uint16_t>(qHash(QByteArray(tag)) ^ qHash(QByteArray(sub))))
{
}

// Begin and end stand for the tool's records of a marked function's start and end; with no tool
// to record them there is nothing to write.
void PerfLogBegin(uint16_t, uint16_t, uint16_t) {}
void PerfLogEnd(uint16_t, uint16_t, uint16_t) {}

} // namespace PerfProxy
