#pragma once

#include <google/protobuf/message.h>
#include <google/protobuf/struct.pb.h>

#include <cstdint>
#include <optional>
#include <string>

namespace orrery {

// JSON as the service reads it (control requests, project settings): parsed into protobuf's
// own JSON value types, so the service needs no second JSON library.
std::optional<google::protobuf::Struct> parseJsonObject(const std::string &text);
std::string jsonText(const google::protobuf::Struct &object);

// Readers of a member with a default for a missing or mistyped one.
std::string memberText(const google::protobuf::Struct &object, const std::string &name,
                       const std::string &fallback = {});
std::optional<std::string> memberTextIfAny(const google::protobuf::Struct &object,
                                           const std::string &name);
double memberNumber(const google::protobuf::Struct &object, const std::string &name,
                    double fallback);
bool memberBool(const google::protobuf::Struct &object, const std::string &name, bool fallback);

std::string jsonQuoted(const std::string &text);

// A message in the JSON form of the protocol's JSON mode: the field names as declared, every
// field written (defaults too), 64-bit integers as numbers, Struct fields as plain objects.
std::string protocolJson(const google::protobuf::Message &message);

} // namespace orrery
