#pragma once
// Hardware the test decides: fixed IDENTIFY data, disk attributes, adapters and UUID node, with
// an optional delay that makes every disk query slow.
#include "identity/HardwareSource.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kpallex::test {

// IDENTIFY data as a drive sends it: each text field with the characters of every word
// swapped, zero bytes after the text (pass padding spaces in the text itself).
inline hdid::IdentifyBlock identifyBlock(const std::string &model, const std::string &firmware,
                                         const std::string &serial)
{
    hdid::IdentifyBlock block{};
    const auto put = [&block](const std::string &text, size_t offset, size_t length) {
        for (size_t i = 0; i < text.size() && i < length; ++i)
            block[offset + (i ^ 1)] = static_cast<uint8_t>(text[i]);
    };
    put(serial, 20, 20);
    put(firmware, 46, 8);
    put(model, 54, 40);
    return block;
}

inline hdid::MacAddress mac(const char *text)
{
    unsigned int b[6] = {};
    std::sscanf(text, "%x-%x-%x-%x-%x-%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    return {static_cast<uint8_t>(b[0]), static_cast<uint8_t>(b[1]), static_cast<uint8_t>(b[2]),
            static_cast<uint8_t>(b[3]), static_cast<uint8_t>(b[4]), static_cast<uint8_t>(b[5])};
}

inline hdid::NetworkAdapter adapter(const std::string &id, hdid::NetworkAdapter::Link link,
                                    bool physicalPci, const char *address)
{
    hdid::NetworkAdapter result;
    result.id = id;
    result.link = link;
    result.physicalPci = physicalPci;
    result.address = mac(address);
    return result;
}

inline hdid::NetworkAdapter pciEthernet(const std::string &id, const char *address)
{
    return adapter(id, hdid::NetworkAdapter::Link::Ethernet, true, address);
}

class FixedHardwareSource : public hdid::HardwareSource
{
public:
    std::optional<hdid::IdentifyBlock> identify;
    std::optional<hdid::DiskAttributes> attributes;
    std::vector<hdid::NetworkAdapter> adapters;
    hdid::MacAddress node = mac("02-00-00-00-00-01");
    std::chrono::milliseconds delay{0};
    // Called at the start of every disk query (the helper process logs them to a file).
    std::function<void()> onDiskQuery;

    std::atomic<int> diskQueries{0};
    std::atomic<int> finishedDiskQueries{0};

    bool systemDiskIdentify(hdid::IdentifyBlock *block) override
    {
        beginDiskQuery();
        if (identify)
            *block = *identify;
        ++finishedDiskQueries;
        return identify.has_value();
    }

    bool systemDiskAttributes(hdid::DiskAttributes *result) override
    {
        if (attributes)
            *result = *attributes;
        return attributes.has_value();
    }

    std::vector<hdid::NetworkAdapter> networkAdapters() override { return adapters; }
    hdid::MacAddress uuidNode() override { return node; }

private:
    void beginDiskQuery()
    {
        ++diskQueries;
        if (onDiskQuery)
            onDiskQuery();
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
    }
};

// A clock the test sets; read by the workers too.
class ManualUtcClock
{
public:
    explicit ManualUtcClock(std::chrono::system_clock::time_point now) : m_now(now) {}

    std::chrono::system_clock::time_point now() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }
    void set(std::chrono::system_clock::time_point now)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_now = now;
    }
    void advance(std::chrono::hours hours) { set(now() + hours); }

private:
    mutable std::mutex m_mutex;
    std::chrono::system_clock::time_point m_now;
};

// Seconds since the epoch of a UTC date and hour.
inline std::chrono::system_clock::time_point utc(int year, int month, int day, int hour = 12)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    return std::chrono::system_clock::from_time_t(timegm(&fields));
}

} // namespace kpallex::test
