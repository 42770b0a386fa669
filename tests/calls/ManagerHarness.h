#pragma once
// The manager as the host drives it, with the real worker core: one project (60) whose data
// file is in the cache before start-up. Every case runs in a process of its own, so each gets a
// fresh manager.
#include "../exchange/ProtocolFixtures.h"
#include "TestEnvironment.h"
#include "WatchReceiver.h"
#include "engine/KPallexManagerImpl.h"
#include "engine/KPallexProjectRegistry.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexPublicData.h"

#include <atomic>

namespace callstest {

constexpr qint64 kProject = 60;
constexpr qint64 kGroup = 10;
constexpr qint64 kWatched = 101;
constexpr int kJson = 1;

inline void useProject()
{
    kpallex::test::writeHostConfig(
        QStringList{QStringLiteral(R"(cloud/doverozoda/common/vane_switch={"kpallex":[60]})"),
                    QStringLiteral("dirs/officeHome=") + kpallex::test::root() +
                        QStringLiteral("/office"),
                    logFileConfig()} +
        kpallex::test::writeProvisioning());
}

// Leaves the project's current data file at version, its watched module named as given.
inline bool storeData(qint64 version, const QString &watchedName)
{
    constexpr qint64 longAgo = 1'000'000'000;
    constexpr qint64 farAhead = 4'000'000'000;
    const QByteArray document = exchangetest::encodeDocument(
        kJson,
        {exchangetest::GroupEntry{
            kGroup, "outer", {}, {{kWatched, watchedName, longAgo, farAhead, false, {}}}, {}}});
    const KPallexItem item = KPallexProjectRegistry::projectItem(kProject);
    KPallexPublicData store(KPallexUtils::dataDir(), static_cast<int>(kProject));
    KPallexError error;
    return item.isValid() &&
           store.setNewData(version, kJson, document, item.fileKey().toLatin1(),
                            item.iv().toLatin1(), DataFileKind::Config, &error) &&
           store.replaceData(&error, DataFileKind::Config);
}

class ManagerHarness
{
public:
    ManagerHarness() : manager(KPallexManagerImpl::instance())
    {
        manager->addProjectCacheLoadedWatch(&m_context, [this](int projectId, bool) {
            if (projectId == kProject)
                ++cacheLoads;
        });
    }

    // Starts the module and waits until the project has read its cache.
    bool initAndLoad()
    {
        manager->init();
        return waitUntil([this] { return cacheLoads >= 1; });
    }

    // The project's start again, as after a restart of its worker: it re-reads the cache.
    bool reload()
    {
        const int before = cacheLoads;
        emit manager->startRequestOnThread(kProject);
        return waitUntil([&] { return cacheLoads > before; });
    }

    void watch(WatchReceiver &receiver)
    {
        manager->addWatch(kProject, kWatched, &receiver, kReceiverSlot);
    }
    void unwatch(WatchReceiver &receiver)
    {
        manager->removeWatch(kProject, kWatched, &receiver, kReceiverSlot);
    }

    KPallexManagerImpl *manager;
    std::atomic<int> cacheLoads{0};

private:
    QObject m_context;
};

} // namespace callstest
