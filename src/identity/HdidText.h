#pragma once
// The texts of the hardware-id records: narrow and wide forms, UTC dates, digests.
#include <chrono>
#include <functional>
#include <string>

namespace hdid {

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct UtcDate
{
    int year = 0;
    int month = 0; // 1 to 12
    int day = 0;   // 1 to 31
};

UtcDate utcDate(std::chrono::system_clock::time_point time);
// "%d-%d-%d": year, month, day, no zero padding.
std::string dateText(const UtcDate &date);

// The disk id and the adapter list are narrow texts of one byte per character; their wide form
// holds the same values one unit per byte, so a record read back compares byte for byte.
std::u16string widen(const std::string &text);
// Units above 0xFF, which no narrow text produces, become '?'.
std::string narrow(const std::u16string &text);

// MD5 (RFC 1321) of the text's bytes up to its first zero byte, 32 lowercase hex digits.
std::string md5HexLower(const std::string &text);

} // namespace hdid
