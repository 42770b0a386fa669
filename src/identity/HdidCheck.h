#pragma once
// The daily check of the stored hardware id: does the stored verify record still fit this
// hardware, and if not (or when no id is stored) derive the id again and record why.
#include "identity/HardwareIds.h"
#include "identity/HdidStore.h"
#include "identity/HdidText.h"

#include <string>

namespace hdid {

class HdidCheck
{
public:
    struct Derived
    {
        std::u16string id;
        bool fromOld = true; // taken from the older id "InfoHD2"
    };

    HdidCheck(HardwareIds &hardware, HdidStore &store, Clock clock);

    // hdidWorker: what the worker thread runs once.
    void run();

    // Whether the record still holds the current disk id or one current adapter address. Gives
    // back the disk id and, when the disk id did not match, the adapter list.
    bool verifyHdid(const std::u16string &record, std::string *diskId, std::string *adapters);
    Derived computeAndStoreHdid(const std::string &diskId, const std::string &adapters,
                                bool useOld);
    void writeHdidVerify(const std::string &diskId, const std::string &adapters);
    void recordHardwareChange(const char *reason, const std::string &diskId,
                              const std::string &adapters);

private:
    HardwareIds &m_hardware;
    HdidStore &m_store;
    Clock m_clock;
};

} // namespace hdid
