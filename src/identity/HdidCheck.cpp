#include "identity/HdidCheck.h"

#include <utility>
#include <vector>

namespace hdid {

namespace {

constexpr char kVerifyRecordEmpty[] = "hdidRecalByHdidVerifyFromRegIsEmpty";
constexpr char kVerifyFailed[] = "hdidRecalByHdidIsVerifyNotSuccess";
constexpr char kIdEmptyTookOld[] = "hdidRecalByHdidFromRegIsEmpty";
constexpr char kIdEmptyDerived[] = "hdidRecalByOldHdidFromRegIsEmpty";

} // namespace

HdidCheck::HdidCheck(HardwareIds &hardware, HdidStore &store, Clock clock)
    : m_hardware(hardware), m_store(store), m_clock(std::move(clock))
{
}

void HdidCheck::run()
{
    if (!m_store.id().empty()) {
        const std::u16string record = m_store.verifyRecord();
        if (record.empty()) {
            const std::string diskId = m_hardware.getDiskId();
            const std::string adapters = m_hardware.getMacList();
            computeAndStoreHdid(diskId, adapters, false);
            recordHardwareChange(kVerifyRecordEmpty, diskId, adapters);
            return;
        }
        std::string diskId, adapters;
        if (!verifyHdid(record, &diskId, &adapters)) {
            computeAndStoreHdid(diskId, adapters, false);
            recordHardwareChange(kVerifyFailed, diskId, adapters);
        }
        return;
    }
    const std::string diskId = m_hardware.getDiskId();
    const std::string adapters = m_hardware.getMacList();
    const Derived derived = computeAndStoreHdid(diskId, adapters, true);
    recordHardwareChange(derived.fromOld ? kIdEmptyTookOld : kIdEmptyDerived, diskId, adapters);
}

bool HdidCheck::verifyHdid(const std::u16string &record, std::string *diskId, std::string *adapters)
{
    const std::string narrowRecord = narrow(record);
    *diskId = m_hardware.getDiskId();
    // An empty disk id is found in every record: a machine whose disk cannot be read keeps
    // its id.
    if (narrowRecord.find(*diskId) != std::string::npos)
        return true;
    std::vector<std::string> addresses;
    *adapters = m_hardware.getMacList(&addresses);
    for (const std::string &address : addresses) {
        if (!address.empty() && narrowRecord.find(address) != std::string::npos)
            return true;
    }
    return false;
}

HdidCheck::Derived HdidCheck::computeAndStoreHdid(const std::string &diskId,
                                                  const std::string &adapters, bool useOld)
{
    Derived derived;
    if (useOld)
        derived.id = m_store.oldId();
    if (derived.id.empty()) {
        derived.id = widen(md5HexLower(diskId + '|' + adapters));
        derived.fromOld = false;
    }
    m_store.setId(derived.id);
    writeHdidVerify(diskId, adapters);
    return derived;
}

void HdidCheck::writeHdidVerify(const std::string &diskId, const std::string &adapters)
{
    m_store.setVerifyRecord(widen(dateText(utcDate(m_clock())) + '|' + diskId + '|' + adapters));
}

void HdidCheck::recordHardwareChange(const char *reason, const std::string &diskId,
                                     const std::string &adapters)
{
    const std::u16string previous = m_store.currentHardInfo();
    const std::string current = md5HexLower(diskId) + '|' + md5HexLower(adapters);
    const std::string type = std::string(reason) + '|' + dateText(utcDate(m_clock()));
    m_store.setChangeRecord(previous, widen(current), widen(type));
}

} // namespace hdid
