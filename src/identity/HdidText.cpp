#include "identity/HdidText.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace hdid {

UtcDate utcDate(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm fields{};
    if (!gmtime_r(&seconds, &fields))
        return {};
    return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday};
}

std::string dateText(const UtcDate &date)
{
    char text[40];
    std::snprintf(text, sizeof text, "%d-%d-%d", date.year, date.month, date.day);
    return text;
}

std::u16string widen(const std::string &text)
{
    std::u16string wide;
    wide.reserve(text.size());
    for (const char c : text)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return wide;
}

std::string narrow(const std::u16string &text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (const char16_t unit : text)
        bytes.push_back(unit <= 0xff ? static_cast<char>(unit) : '?');
    return bytes;
}

std::string md5HexLower(const std::string &text)
{
    const size_t length = std::strlen(text.c_str());
    CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
    CryptoPP::Weak::MD5().CalculateDigest(
        digest, reinterpret_cast<const CryptoPP::byte *>(text.data()), length);
    std::string hex;
    hex.reserve(2 * sizeof digest);
    for (const CryptoPP::byte byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

} // namespace hdid
