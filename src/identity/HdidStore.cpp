#include "identity/HdidStore.h"

#include <platform/Registry.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace hdid {

namespace {

using kplatform::RegistryHive;
using kplatform::RegistryKey;
using kplatform::RegistryType;
using kplatform::RegistryValue;

std::u16string readText(const char *path, const char *name, size_t capacity)
{
    const std::optional<RegistryValue> value =
        RegistryKey(RegistryHive::CurrentUser, path).read(name);
    return value ? textFromRegistryData(value->rawData(), capacity) : std::u16string();
}

void write(const char *path, const char *name, const RegistryValue &value)
{
    RegistryKey(RegistryHive::CurrentUser, path).write(name, value);
}

} // namespace

const char HdidStore::kKeyPath[] = "Software\\Halvern\\Vivura\\6.0\\Common";
const char HdidStore::kChangeKeyPath[] = "Software\\Halvern\\Vivura\\6.0\\Common\\khdinfo";

std::u16string textFromRegistryData(const std::vector<uint8_t> &data, size_t capacity)
{
    if (data.size() > capacity)
        return {};
    // A value that fills the buffer keeps its last unit for the terminator, as the reader's
    // length is the byte count / 2 - 1.
    const size_t terminatedCapacity = capacity / 2 > 0 ? capacity / 2 - 1 : 0;
    const size_t units = std::min(data.size() / 2, terminatedCapacity);
    std::u16string text;
    text.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        const char16_t unit = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

std::u16string HdidStore::id() const
{
    return readText(kKeyPath, "InfoHD3_C", kValueCapacity);
}

void HdidStore::setId(const std::u16string &id)
{
    write(kKeyPath, "InfoHD3_C", RegistryValue::fromText(id));
}

std::u16string HdidStore::oldId() const
{
    return readText(kKeyPath, "InfoHD2", kValueCapacity);
}

uint32_t HdidStore::checkDay() const
{
    const std::optional<RegistryValue> value =
        RegistryKey(RegistryHive::CurrentUser, kKeyPath).read("InfoHD3t");
    return value && value->type == RegistryType::Dword ? value->dword : 0;
}

void HdidStore::setCheckDay(uint32_t day)
{
    write(kKeyPath, "InfoHD3t", RegistryValue::fromDword(day));
}

std::u16string HdidStore::verifyRecord() const
{
    // Read whole: a machine with many adapters writes a record longer than the buffer of the
    // other values, and a record that could not be read back would make every daily check
    // recompute the id.
    return readText(kKeyPath, "InfoHD3Verify_C", SIZE_MAX);
}

void HdidStore::setVerifyRecord(const std::u16string &record)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(2 * record.size() + 2);
    for (const char16_t unit : record) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xff));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    write(kKeyPath, "InfoHD3Verify_C", RegistryValue::fromBytes(std::move(bytes)));
}

std::u16string HdidStore::currentHardInfo() const
{
    return readText(kChangeKeyPath, "InfoCurHardInfo", kValueCapacity);
}

void HdidStore::setChangeRecord(const std::u16string &last, const std::u16string &current,
                                const std::u16string &type)
{
    write(kChangeKeyPath, "InfoLastHardInfo", RegistryValue::fromText(last));
    write(kChangeKeyPath, "InfoCurHardInfo", RegistryValue::fromText(current));
    write(kChangeKeyPath, "InfoHDModifiedType", RegistryValue::fromText(type));
}

} // namespace hdid
