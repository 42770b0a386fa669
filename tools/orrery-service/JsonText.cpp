#include "JsonText.h"

#include <google/protobuf/util/json_util.h>

#include <cmath>
#include <cstdio>

namespace orrery {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::Struct;
using google::protobuf::Value;

std::optional<Struct> parseJsonObject(const std::string &text)
{
    Struct object;
    if (!google::protobuf::util::JsonStringToMessage(text, &object).ok())
        return std::nullopt;
    return object;
}

std::string jsonText(const Struct &object)
{
    std::string text;
    google::protobuf::util::MessageToJsonString(object, &text);
    return text;
}

static const Value *member(const Struct &object, const std::string &name)
{
    const auto it = object.fields().find(name);
    return it == object.fields().end() ? nullptr : &it->second;
}

std::optional<std::string> memberTextIfAny(const Struct &object, const std::string &name)
{
    const Value *value = member(object, name);
    if (!value)
        return std::nullopt;
    if (value->has_string_value())
        return value->string_value();
    if (value->has_number_value()) {
        const double number = value->number_value();
        if (std::nearbyint(number) == number && std::fabs(number) < 9e15)
            return std::to_string(static_cast<long long>(number));
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", number);
        return std::string(buffer);
    }
    if (value->has_bool_value())
        return std::string(value->bool_value() ? "true" : "false");
    return std::nullopt;
}

std::string memberText(const Struct &object, const std::string &name, const std::string &fallback)
{
    return memberTextIfAny(object, name).value_or(fallback);
}

double memberNumber(const Struct &object, const std::string &name, double fallback)
{
    const Value *value = member(object, name);
    return value && value->has_number_value() ? value->number_value() : fallback;
}

bool memberBool(const Struct &object, const std::string &name, bool fallback)
{
    const Value *value = member(object, name);
    return value && value->has_bool_value() ? value->bool_value() : fallback;
}

std::string jsonQuoted(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

namespace {

bool isWellKnownJson(const google::protobuf::Descriptor *type)
{
    const std::string &name = type->full_name();
    return name == "google.protobuf.Struct" || name == "google.protobuf.Value" ||
           name == "google.protobuf.ListValue";
}

std::string messageJson(const Message &message);

std::string scalarJson(const Message &message, const FieldDescriptor *field, int index)
{
    const Reflection *reflection = message.GetReflection();
    const bool repeated = field->is_repeated();
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
        return std::to_string(repeated ? reflection->GetRepeatedInt32(message, field, index)
                                       : reflection->GetInt32(message, field));
    case FieldDescriptor::CPPTYPE_INT64:
        return std::to_string(repeated ? reflection->GetRepeatedInt64(message, field, index)
                                       : reflection->GetInt64(message, field));
    case FieldDescriptor::CPPTYPE_UINT32:
        return std::to_string(repeated ? reflection->GetRepeatedUInt32(message, field, index)
                                       : reflection->GetUInt32(message, field));
    case FieldDescriptor::CPPTYPE_UINT64:
        return std::to_string(repeated ? reflection->GetRepeatedUInt64(message, field, index)
                                       : reflection->GetUInt64(message, field));
    case FieldDescriptor::CPPTYPE_BOOL:
        return (repeated ? reflection->GetRepeatedBool(message, field, index)
                         : reflection->GetBool(message, field))
                   ? "true"
                   : "false";
    case FieldDescriptor::CPPTYPE_STRING:
        return jsonQuoted(repeated ? reflection->GetRepeatedString(message, field, index)
                                   : reflection->GetString(message, field));
    case FieldDescriptor::CPPTYPE_MESSAGE: {
        const Message &child = repeated ? reflection->GetRepeatedMessage(message, field, index)
                                        : reflection->GetMessage(message, field);
        if (isWellKnownJson(child.GetDescriptor())) {
            std::string text;
            google::protobuf::util::MessageToJsonString(child, &text);
            return text.empty() ? "{}" : text;
        }
        return messageJson(child);
    }
    default:
        // The schemas hold no floating-point or enum fields.
        return "null";
    }
}

std::string mapJson(const Message &message, const FieldDescriptor *field)
{
    const Reflection *reflection = message.GetReflection();
    std::string out = "{";
    for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
        const Message &entry = reflection->GetRepeatedMessage(message, field, i);
        const auto *type = entry.GetDescriptor();
        if (i > 0)
            out += ',';
        out += jsonQuoted(entry.GetReflection()->GetString(entry, type->field(0))) + ":" +
               scalarJson(entry, type->field(1), 0);
    }
    return out + "}";
}

std::string messageJson(const Message &message)
{
    const auto *type = message.GetDescriptor();
    const Reflection *reflection = message.GetReflection();
    std::string out = "{";
    for (int i = 0; i < type->field_count(); ++i) {
        const FieldDescriptor *field = type->field(i);
        if (i > 0)
            out += ',';
        out += jsonQuoted(field->name()) + ":";
        if (field->is_map()) {
            out += mapJson(message, field);
        } else if (field->is_repeated()) {
            out += '[';
            for (int j = 0; j < reflection->FieldSize(message, field); ++j)
                out += (j > 0 ? "," : "") + scalarJson(message, field, j);
            out += ']';
        } else {
            out += scalarJson(message, field, 0);
        }
    }
    return out + "}";
}

} // namespace

std::string protocolJson(const Message &message)
{
    return messageJson(message);
}

} // namespace orrery
