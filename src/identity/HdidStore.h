#pragma once
// The hardware id's registry values under the current user's
// "Software\Halvern\Vivura\6.0\Common" and its subkey "khdinfo", with their types.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hdid {

// A value read without asking for its type into a buffer of `capacity` bytes: its data taken as
// UTF-16LE up to the first zero unit. A value larger than the buffer does not fit and counts as
// empty; one that fills it gives at most capacity / 2 - 1 units, the last being the terminator's
// place. An empty value, a trailing odd byte and a missing terminator are all read safely.
std::u16string textFromRegistryData(const std::vector<uint8_t> &data, size_t capacity);

class HdidStore
{
public:
    static const char kKeyPath[];
    static const char kChangeKeyPath[];
    // 260 UTF-16 units, the terminator included.
    static constexpr size_t kValueCapacity = 520;

    std::u16string id() const; // "InfoHD3_C", REG_SZ
    void setId(const std::u16string &id);
    std::u16string oldId() const; // "InfoHD2", read only
    // "InfoHD3t", REG_DWORD: the UTC day of the month of the last daily check, 0 when missing.
    uint32_t checkDay() const;
    void setCheckDay(uint32_t day);
    // "InfoHD3Verify_C", REG_BINARY holding UTF-16LE text with its terminating zero.
    std::u16string verifyRecord() const;
    void setVerifyRecord(const std::u16string &record);

    // "khdinfo": "InfoCurHardInfo", "InfoLastHardInfo", "InfoHDModifiedType", all REG_SZ.
    std::u16string currentHardInfo() const;
    void setChangeRecord(const std::u16string &last, const std::u16string &current,
                         const std::u16string &type);
};

} // namespace hdid
