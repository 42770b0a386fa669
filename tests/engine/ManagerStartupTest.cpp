// Start-up and shutdown of the manager with the real worker core. Every case runs in a process
// of its own, so each sees a fresh manager, registry and host configuration.
#include "engine/KPallexManagerImpl.h"

#include "KPallexExport.h"
#include "TestEnvironment.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// What the manager handed to the worker, in order: "add 60", "filters 60", "start 60".
class HandOverLog : public QObject
{
public:
    // Has to be made before the call under test, as it records only what is emitted from then on.
    // The direct connections run the lambdas inside each emit, so the lines stand in the order of
    // emission and can be read as soon as init() returns, without an event loop.
    explicit HandOverLog(KPallexManagerImpl *manager)
    {
        connect(
            manager, &KPallexManagerImpl::addRequestOnThread, this,
            [this](const KPallexItem &item) {
                m_lines << QStringLiteral("add %1").arg(item.id());
                m_items << item;
            },
            Qt::DirectConnection);
        connect(
            manager, &KPallexManagerImpl::initFiltersOnThread, this,
            [this](qint64 id, const QVariantMap &filters) {
                m_lines << QStringLiteral("filters %1").arg(id);
                m_filterCounts << filters.size();
            },
            Qt::DirectConnection);
        connect(
            manager, &KPallexManagerImpl::startRequestOnThread, this,
            [this](qint64 id) { m_lines << QStringLiteral("start %1").arg(id); },
            Qt::DirectConnection);
        connect(
            manager, &KPallexManagerImpl::initFinished, this,
            [this](qint64 id) { m_lines << QStringLiteral("initFinished %1").arg(id); },
            Qt::DirectConnection);
    }

    std::string text() const { return m_lines.join(", ").toStdString(); }
    QList<KPallexItem> m_items;
    // One count for each "filters" line. It can be longer than m_items, since a blocked start
    // hands over filters without any item.
    QList<int> m_filterCounts;

private:
    QStringList m_lines;
};

// Called before the manager is created, so that the value is there when the manager looks for it.
// sync() writes it to the file at once.
void writeModuleSetting(const QString &key, const QVariant &value)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Halvern", "Vivura");
    settings.setValue("6.0/plugins/kpallex/" + key, value);
    settings.sync();
}

// A key that was never written reads as an invalid QVariant, whose toDate() is an invalid date and
// so cannot equal today.
QVariant readModuleSetting(const QString &key)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Halvern", "Vivura");
    return settings.value("6.0/plugins/kpallex/" + key);
}

// The process's memory map names each library file mapped into it, so this sees the add-on
// whichever code loaded it. It also answers false when the map cannot be opened.
bool networkAddOnLoaded()
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libknetwork.so");
}

// Each case calls this first, before the manager exists. The list is JSON text put behind the key
// as it stands, and the lines in `more` go between it and the provisioning entries.
void useProjects(const QString &list, const QStringList &more = {})
{
    kpallex::test::writeHostConfig(QStringList{"cloud/doverozoda/common/vane_switch=" + list} +
                                   more + kpallex::test::writeProvisioning());
}

TEST(ManagerStartup, HandsEveryProjectOverThenStartsThemInAscendingOrder)
{
    useProjects(R"({"kpallex":[60,128,5]})");
    KPallexManagerImpl *manager = KPallexManagerImpl::instance();
    HandOverLog log(manager);
    manager->init();
    // The configuration names 60, 128, 5, yet the log runs 5, 60, 128. Each item is followed by
    // its own filters, and no project starts before the last one has been handed over.
    EXPECT_EQ(log.text(), "add 5, filters 5, add 60, filters 60, add 128, filters 128, "
                          "start 5, start 60, start 128");
    EXPECT_TRUE(networkAddOnLoaded());
    // An assertion that ends the case, because first() must not be called on an empty list.
    ASSERT_EQ(log.m_filterCounts.size(), 3);
    EXPECT_EQ(log.m_filterCounts.first(), 12) << "the twelve device and user attributes";
    for (const KPallexItem &item : log.m_items) {
        EXPECT_EQ(item.interval(), 3600);
        EXPECT_FALSE(item.testMode());
        EXPECT_EQ(item.fileKey().size(), 16);
    }
}

TEST(ManagerStartup, ASecondInitDoesNothing)
{
    useProjects(R"({"kpallex":[60,128]})");
    KPallexManagerImpl *manager = KPallexManagerImpl::instance();
    HandOverLog log(manager);
    manager->init();
    const std::string first = log.text();
    // Work done by this call would lengthen the log beyond the copy taken above.
    manager->init();
    EXPECT_EQ(log.text(), first);
    EXPECT_EQ(first, "add 60, filters 60, add 128, filters 128, start 60, start 128");
}

TEST(ManagerStartup, ARepeatedSetUpRunsOnlyThePerProjectStepAgain)
{
    useProjects(R"({"kpallex":[60,128]})");
    KPallexManagerImpl *manager = KPallexManagerImpl::instance();
    HandOverLog log(manager);
    // addAllRequest() hands the projects over but starts none. init() then hands them over again
    // and adds the start step, so each project has two "add" lines and one "start" line.
    manager->addAllRequest();
    manager->init();
    EXPECT_EQ(log.text(), "add 60, filters 60, add 128, filters 128, "
                          "add 60, filters 60, add 128, filters 128, start 60, start 128");
}

TEST(ManagerStartup, NeverHandsOverOrStartsAnInvalidProject)
{
    // The entry that is no number has to drop out without taking along the 128 behind it.
    useProjects(R"({"kpallex":[60,"not a number",128]})");
    KPallexManagerImpl *manager = KPallexManagerImpl::instance();
    HandOverLog log(manager);
    manager->init();
    EXPECT_EQ(log.text(), "add 60, filters 60, add 128, filters 128, start 60, start 128");
}

// One way to keep the module from loading. Each row uses either a host configuration line or the
// module's own setting and leaves the other one permissive, which shows that one alone is enough.
struct BlockedCase
{
    const char *name;
    QStringList hostConfig;
    bool enableSetting;
};

// GoogleTest finds this overload through the argument's type and prints the name instead of the
// raw bytes of the row.
void PrintTo(const BlockedCase &row, std::ostream *out)
{
    *out << row.name;
}

class ManagerStartupBlocked : public ::testing::TestWithParam<BlockedCase>
{
};

TEST_P(ManagerStartupBlocked, LoadsNoAddOnAndHandsNothingOverButTheFilters)
{
    useProjects(R"({"kpallex":[60,128]})", GetParam().hostConfig);
    writeModuleSetting("enable", GetParam().enableSetting);
    KPallexManagerImpl *manager = KPallexManagerImpl::instance();
    HandOverLog log(manager);
    manager->init();
    // Only the "add" lines are gone: the filters and the start signals are still emitted for both
    // projects.
    EXPECT_EQ(log.text(), "filters 60, filters 128, start 60, start 128");
    EXPECT_FALSE(networkAddOnLoaded());
    EXPECT_FALSE(manager->isInited(60));
}

const BlockedCase blockedCases[] = {
    {"ConfigLoadSwitchOff", {"switches/KPallexConfigLoad=false"}, true},
    {"EnableSettingFalse", {}, false},
};

INSTANTIATE_TEST_SUITE_P(Manager, ManagerStartupBlocked, ::testing::ValuesIn(blockedCases),
                         [](const ::testing::TestParamInfo<BlockedCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs a different name for each row.
                             return std::string(info.param.name);
                         });

TEST(ManagerStartup, AppliesTheRequestIntervalOverrideToEveryItem)
{
    useProjects(R"({"kpallex":[60,128]})");
    // Takes the place of the 3600 that the items carry when this setting is absent.
    writeModuleSetting("IntervalTimeShrinkedInSec", 900);
    KPallexManagerImpl *manager = KPallexManagerImpl::instance();
    HandOverLog log(manager);
    manager->init();
    ASSERT_EQ(log.m_items.size(), 2);
    for (const KPallexItem &item : log.m_items)
        EXPECT_EQ(item.interval(), 900);
}

struct LoadDateCase
{
    const char *name;
    // An invalid value stands for a key that is left unwritten.
    QVariant stored;
};

void PrintTo(const LoadDateCase &row, std::ostream *out)
{
    *out << row.name;
}

class ManagerLoadDate : public ::testing::TestWithParam<LoadDateCase>
{
};

TEST_P(ManagerLoadDate, IsTodayAfterStartUp)
{
    useProjects(R"({"kpallex":[60,128]})");
    if (GetParam().stored.isValid())
        writeModuleSetting("LastDllLoadDate", GetParam().stored);
    // The date is stored by this step already, without init().
    KPallexManagerImpl::instance()->addAllRequest();
    EXPECT_EQ(readModuleSetting("LastDllLoadDate").toDate(), QDate::currentDate());
}

// The dates are worked out when the process starts, so the rows stay relative to the day of the
// run.
const LoadDateCase loadDateCases[] = {
    {"Absent", QVariant()},
    {"Yesterday", QDate::currentDate().addDays(-1)},
    {"Today", QDate::currentDate()},
};

INSTANTIATE_TEST_SUITE_P(Manager, ManagerLoadDate, ::testing::ValuesIn(loadDateCases),
                         [](const ::testing::TestParamInfo<LoadDateCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(ManagerStartup, PassesOnlyTheFirstInitFinishedOfAProject)
{
    useProjects(R"({"kpallex":[60,128]})");
    KPallexManagerImpl *manager = KPallexManagerImpl::instance();
    manager->init();
    // Connected after init(), so the log holds only what the calls below bring about.
    HandOverLog log(manager);
    // Invoked by name through the meta-object, as the test does not call the slot directly. Of the
    // three calls the second repeats 60 and must leave no line, which makes two lines in all.
    ASSERT_TRUE(QMetaObject::invokeMethod(manager, "onInitFinished", Q_ARG(qint64, 60)));
    ASSERT_TRUE(QMetaObject::invokeMethod(manager, "onInitFinished", Q_ARG(qint64, 60)));
    ASSERT_TRUE(QMetaObject::invokeMethod(manager, "onInitFinished", Q_ARG(qint64, 128)));
    EXPECT_EQ(log.text(), "initFinished 60, initFinished 128");
    EXPECT_TRUE(manager->isInited(60));
    // Without an id the question covers the projects together, and by now both 60 and 128 have
    // reported.
    EXPECT_TRUE(manager->isInited());
}

TEST(ManagerShutdown, StopsTheWorkerAtOnceAndRefusesToStartAgain)
{
    useProjects(R"({"kpallex":[60,128]})");
    KPallexManagerImpl *manager = KPallexManagerImpl::instance();
    manager->init();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QMetaObject::invokeMethod(manager, "clean"));
    EXPECT_LT(clock.elapsed(), 2000) << "a worker that stops at once needs one wait only";
    EXPECT_TRUE(manager->getData(60, 1).isNull());

    // A new log, free of the lines from init(). An empty text means that not even the filters went
    // out, unlike in the blocked start, where they still do.
    HandOverLog log(manager);
    manager->addAllRequest();
    EXPECT_EQ(log.text(), "") << "a second worker and core are never started";
}

} // namespace
