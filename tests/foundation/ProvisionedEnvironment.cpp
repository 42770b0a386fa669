// These tests share their process when the executable runs them all at once. The provisioning
// is read once per process, so the process reads one before any test; and each test starts from
// an empty settings store with every loaded value back at its default, whatever ran before.
#include "foundation/KPallexConfig.h"
#include "foundation/KPallexProvisioning.h"

#include "FoundationTestSupport.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class ProvisionedEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        kpallex::test::writeHostConfig(
            kpallex::test::writeProvisioning(kpallex::test::testAccessCode()));
        ASSERT_EQ(KPallexProvisioning::current().accessCode, kpallex::test::testAccessCode());
    }
};

class FreshSettings : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override
    {
        const QSharedPointer<QSettings> store = KPallexConfig::createSettingsStore();
        store->clear();
        store->sync();
        KPallexConfig(store).load();
    }
};

const bool registered = [] {
    ::testing::AddGlobalTestEnvironment(new ProvisionedEnvironment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
    return true;
}();

} // namespace
