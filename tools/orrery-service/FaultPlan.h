#pragma once

#include <google/protobuf/struct.pb.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orrery {

// One planned fault, as a test posts it to /_control:
//   {"kind": "ids", "fault": "429", "retryAfter": 30, "times": 1}
//   {"path": "/cdn/60/*", "fault": "etag", "etag": "  "}
// "kind" (probe, langprobe, ids, config, patch, langpack, langpatch) or "path" (exact, or a
// prefix ending in "*") selects the requests; neither selects every request. "times" is how
// many requests it spoils (1 unless given; 0 or less for every one). The other members are the
// fault's own settings, read by the service where it applies the fault.
struct Fault
{
    std::string fault;
    std::string kind;
    std::string path;
    int remaining = 1;
    google::protobuf::Struct spec;
};

class FaultPlan
{
public:
    bool add(const std::string &json, std::string *error);
    void clear();
    // The first planned fault for this request, counted as used.
    std::optional<Fault> take(const std::string &kind, const std::string &path);
    std::string describe() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Fault> m_faults;
};

} // namespace orrery
