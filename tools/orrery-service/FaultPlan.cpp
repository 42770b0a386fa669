#include "FaultPlan.h"

#include "JsonText.h"

#include <algorithm>

namespace orrery {
namespace {

constexpr size_t kPlanLimit = 256;

const char *const kFaults[] = {
    "429",                // status 429, with "X-Retry-After": retryAfter when given
    "status",             // the status given as "status" (503 unless given), no body of use
    "503",                // the same as status 503
    "etag",               // the Etag text given as "etag", sent as it is
    "etag-missing",       // no Etag header
    "etag-wrong",         // the Etag of other bytes
    "no-encryption-flag", // "X-Vane-Encrypted" left out of an encrypted answer
    "compress-header",    // "X-Vane-Compress-On" with the text given as "value"
    "truncate",           // the body cut to "bytes" (half unless given); the Etag stays the whole's
    "truncate-stored",    // the body cut as by "truncate", as if stored so: the Etag fits it
    "corrupt",            // the document or patch spoilt before encryption; the Etag fits the body
    "stall",              // nothing sent for "seconds" (30 unless given, at most 120)
    "drop",               // the headers and "bytes" of the body (half unless given), then
                          // the connection is closed
    "slow",               // the body in "parts" pieces (10 unless given), "seconds" (30 unless
                          // given, at most 120) spread over the pauses between them
    "code",               // a probe or ids answer with the service code "code" and text "msg"
    "fields",             // probe answer fields replaced by the members of "fields"
};

bool pathMatches(const std::string &pattern, const std::string &path)
{
    if (!pattern.empty() && pattern.back() == '*')
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == path;
}

} // namespace

bool FaultPlan::add(const std::string &json, std::string *error)
{
    const auto spec = parseJsonObject(json);
    if (!spec) {
        *error = "the body is not a JSON object";
        return false;
    }
    Fault fault;
    fault.fault = memberText(*spec, "fault");
    if (std::find(std::begin(kFaults), std::end(kFaults), fault.fault) == std::end(kFaults)) {
        *error = "unknown fault \"" + fault.fault + "\"";
        return false;
    }
    fault.kind = memberText(*spec, "kind");
    fault.path = memberText(*spec, "path");
    fault.remaining = static_cast<int>(memberNumber(*spec, "times", 1));
    fault.spec = *spec;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_faults.size() >= kPlanLimit) {
        *error = "too many planned faults";
        return false;
    }
    m_faults.push_back(std::move(fault));
    return true;
}

void FaultPlan::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

std::optional<Fault> FaultPlan::take(const std::string &kind, const std::string &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if ((!it->kind.empty() && it->kind != kind) ||
            (!it->path.empty() && !pathMatches(it->path, path)))
            continue;
        Fault taken = *it;
        if (it->remaining > 0 && --it->remaining == 0)
            m_faults.erase(it);
        return taken;
    }
    return std::nullopt;
}

std::string FaultPlan::describe() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out = "[";
    for (const Fault &fault : m_faults) {
        if (out.size() > 1)
            out += ',';
        google::protobuf::Struct shown = fault.spec;
        (*shown.mutable_fields())["times"].set_number_value(fault.remaining);
        out += jsonText(shown);
    }
    return out + "]";
}

} // namespace orrery
