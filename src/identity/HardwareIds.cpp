#include "identity/HardwareIds.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace hdid {

namespace {

constexpr size_t kDiskIdLength = 28;

// An ATA text field: two characters per 16-bit word, the first in the word's high byte, which
// comes second in the little-endian block.
std::string ataText(const IdentifyBlock &block, size_t offset, size_t keep)
{
    std::string text;
    for (size_t i = 0; i < keep; ++i) {
        const uint8_t byte = block[offset + (i ^ 1)];
        if (byte == 0)
            break;
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

// Source 3 stands for NetBIOS adapter status; these two addresses are VMware's host-only and
// NAT adapters, which carry the same address on every machine.
bool isSharedVirtualAddress(const std::string &address)
{
    return address == "00-50-56-C0-00-01" || address == "00-50-56-C0-00-08";
}

} // namespace

std::string diskIdFromIdentify(const IdentifyBlock &block)
{
    return ataText(block, 54, 4) + ataText(block, 46, 4) + ataText(block, 20, 20);
}

std::string diskIdFromAttributes(const DiskAttributes &attributes)
{
    if (attributes.serialNumber.empty())
        return {};
    std::string id(kDiskIdLength, ' ');
    const auto place = [&id](const std::string &text, size_t offset, size_t length) {
        id.replace(offset, std::min(text.size(), length), text, 0, length);
    };
    place(attributes.model, 0, 4);
    place(attributes.firmwareRevision, 4, 4);
    place(attributes.serialNumber, 8, 20);
    return id;
}

std::string formatMacAddress(const MacAddress &address)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", address[0], address[1],
                  address[2], address[3], address[4], address[5]);
    return text;
}

std::string joinMacList(std::vector<std::string> *addresses)
{
    std::sort(addresses->begin(), addresses->end());
    std::string list;
    for (const std::string &address : *addresses) {
        if (!list.empty())
            list += '+';
        list += address;
    }
    return list;
}

HardwareIds::HardwareIds(std::shared_ptr<HardwareSource> source) : m_source(std::move(source)) {}

std::string HardwareIds::getDiskId()
{
    std::string diskId;
    if (getDiskIdBySmart(&diskId) && !diskId.empty())
        return diskId;
    return getDiskIdByWmi();
}

bool HardwareIds::getDiskIdBySmart(std::string *diskId)
{
    IdentifyBlock block{};
    if (!m_source->systemDiskIdentify(&block))
        return false;
    *diskId = diskIdFromIdentify(block);
    return true;
}

std::string HardwareIds::getDiskIdByWmi()
{
    std::lock_guard<std::mutex> lock(m_wmiMutex);
    if (m_wmiDiskId.empty()) {
        DiskAttributes attributes;
        if (m_source->systemDiskAttributes(&attributes))
            m_wmiDiskId = diskIdFromAttributes(attributes);
    }
    return m_wmiDiskId;
}

const std::vector<std::string> &HardwareIds::getPhysicalAdapterIds()
{
    std::call_once(m_physicalOnce, [this] {
        for (const NetworkAdapter &adapter : m_source->networkAdapters()) {
            if (adapter.physicalPci)
                m_physicalAdapterIds.push_back(adapter.id);
        }
    });
    return m_physicalAdapterIds;
}

bool HardwareIds::isPhysicalAdapter(const std::string &adapterId)
{
    const std::vector<std::string> &ids = getPhysicalAdapterIds();
    return std::find(ids.begin(), ids.end(), adapterId) != ids.end();
}

std::vector<std::string> HardwareIds::getMacsByAdaptersInfo()
{
    std::vector<std::string> addresses;
    for (const NetworkAdapter &adapter : m_source->networkAdapters()) {
        if (adapter.link == NetworkAdapter::Link::Ethernet && isPhysicalAdapter(adapter.id))
            addresses.push_back(formatMacAddress(adapter.address));
    }
    return addresses;
}

std::vector<std::string> HardwareIds::getMacsByTransports()
{
    // Every physical adapter that carries traffic, wireless ones included.
    std::vector<std::string> addresses;
    for (const NetworkAdapter &adapter : m_source->networkAdapters()) {
        if (isPhysicalAdapter(adapter.id))
            addresses.push_back(formatMacAddress(adapter.address));
    }
    return addresses;
}

std::vector<std::string> HardwareIds::getMacsByNetbios()
{
    // Any adapter, virtual ones included, walked from the last to the first.
    const std::vector<NetworkAdapter> adapters = m_source->networkAdapters();
    for (auto it = adapters.rbegin(); it != adapters.rend(); ++it) {
        if (it->link == NetworkAdapter::Link::Loopback ||
            std::all_of(it->address.begin(), it->address.end(),
                        [](uint8_t byte) { return byte == 0; }))
            continue;
        std::string address = formatMacAddress(it->address);
        if (!isSharedVirtualAddress(address))
            return {std::move(address)};
    }
    return {};
}

std::vector<std::string> HardwareIds::getMacByUuid()
{
    return {formatMacAddress(m_source->uuidNode())};
}

std::string HardwareIds::getMacList(std::vector<std::string> *addresses)
{
    std::vector<std::string> found = getMacsByAdaptersInfo();
    if (found.empty())
        found = getMacsByTransports();
    if (found.empty())
        found = getMacsByNetbios();
    if (found.empty())
        found = getMacByUuid();
    std::string list = joinMacList(&found);
    if (addresses)
        *addresses = std::move(found);
    return list;
}

} // namespace hdid
