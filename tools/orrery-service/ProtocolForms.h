#pragma once

#include "Catalogue.h"
#include "base.pb.h"
#include "ids.pb.h"
#include "version.pb.h"

#include <google/protobuf/struct.pb.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orrery {

// A decimal number, or the fallback for anything else.
int64_t parseNumber(const std::string &text, int64_t fallback);

// The JSON-mode forms of the probe answer ({"data": {...}}) and the ids answer (flat).
std::string probeJson(const clientv3::GetVersionResponse &answer);
std::string idsJson(const clientv3::GetIDSResponse &answer);

// The filters of a decrypted ids request, in either mode; nullopt when it is neither.
std::optional<std::map<std::string, std::string>> decodeFilters(const std::string &plain);

// The ids of every rule the filters match, in rule order, without repeats.
std::vector<int64_t> chooseIds(const std::vector<IdsRule> &rules,
                               const std::map<std::string, std::string> &filters);

// Replaces fields by name, each in the first of the messages that has it (a probe answer's
// "code" and "msg" belong to the answer, the rest to its data).
void overrideFields(const google::protobuf::Struct &fields,
                    std::initializer_list<google::protobuf::Message *> messages);

} // namespace orrery
