#include "ProtocolForms.h"

#include "JsonText.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace orrery {

int64_t parseNumber(const std::string &text, int64_t fallback)
{
    if (text.empty())
        return fallback;
    char *end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return end && *end == '\0' ? value : fallback;
}

void overrideFields(const google::protobuf::Struct &fields,
                    std::initializer_list<google::protobuf::Message *> messages)
{
    using google::protobuf::FieldDescriptor;
    for (const auto &[name, value] : fields.fields()) {
        for (google::protobuf::Message *message : messages) {
            const FieldDescriptor *field = message->GetDescriptor()->FindFieldByName(name);
            if (!field || field->is_repeated())
                continue;
            const auto *reflection = message->GetReflection();
            const std::string text = memberText(fields, name);
            if (field->cpp_type() == FieldDescriptor::CPPTYPE_INT64)
                reflection->SetInt64(message, field, parseNumber(text, 0));
            else if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING)
                reflection->SetString(message, field, text);
            break;
        }
    }
}

std::string probeJson(const clientv3::GetVersionResponse &answer)
{
    // The JSON mode keeps the code and message inside "data", beside the version fields.
    const std::string fields = protocolJson(answer.data());
    return "{\"data\":{\"code\":" + std::to_string(answer.code()) +
           ",\"msg\":" + jsonQuoted(answer.msg()) + "," + fields.substr(1) + "}";
}

std::string idsJson(const clientv3::GetIDSResponse &answer)
{
    std::string ids;
    for (const int64_t id : answer.data().ids())
        ids += (ids.empty() ? "" : ",") + std::to_string(id);
    return "{\"code\":" + std::to_string(answer.code()) + ",\"msg\":" + jsonQuoted(answer.msg()) +
           ",\"ver\":" + std::to_string(answer.data().ver()) + ",\"ids\":[" + ids + "]}";
}

namespace {

bool ruleMatches(const IdsRule &rule, const std::map<std::string, std::string> &filters)
{
    for (const auto &[name, accepted] : rule.match) {
        const auto it = filters.find(name);
        const std::string value = it == filters.end() ? std::string() : it->second;
        const bool ok = std::any_of(accepted.begin(), accepted.end(), [&](const std::string &one) {
            return one == "*" ? !value.empty() : one == value;
        });
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

std::vector<int64_t> chooseIds(const std::vector<IdsRule> &rules,
                               const std::map<std::string, std::string> &filters)
{
    std::vector<int64_t> ids;
    std::set<int64_t> seen;
    for (const IdsRule &rule : rules) {
        if (!ruleMatches(rule, filters))
            continue;
        for (const int64_t id : rule.ids) {
            if (seen.insert(id).second)
                ids.push_back(id);
        }
    }
    return ids;
}

std::optional<std::map<std::string, std::string>> decodeFilters(const std::string &plain)
{
    std::map<std::string, std::string> filters;
    if (!plain.empty() && plain.front() == '{') {
        const auto object = parseJsonObject(plain);
        if (!object)
            return std::nullopt;
        const auto it = object->fields().find("filters");
        if (it != object->fields().end()) {
            for (const auto &[name, value] : it->second.struct_value().fields())
                filters[name] = value.string_value();
        }
        return filters;
    }
    clientv3::GetIDSRequest request;
    if (!request.ParseFromString(plain))
        return std::nullopt;
    filters.insert(request.filters().begin(), request.filters().end());
    return filters;
}

} // namespace orrery
