#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orrery {

// AES-128-CBC with PKCS #7 padding, the service's side of the exchange's encryption. Key and
// initialisation vector are 16 bytes each; anything else gives nullopt, as does bad padding.
std::optional<std::string> aesEncrypt(std::string_view key, std::string_view iv,
                                      std::string_view plain);
std::optional<std::string> aesDecrypt(std::string_view key, std::string_view iv,
                                      std::string_view cipher);

// MD5 in 32 lowercase hexadecimal digits.
std::string md5Hex(std::string_view data);

// A zlib stream (RFC 1950) of the data, as the service compresses downloads.
std::string zlibCompress(std::string_view data);

std::string base64(std::string_view data);

} // namespace orrery
