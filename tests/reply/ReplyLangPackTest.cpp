// The triggers and the first local load in language-pack mode, which is fixed for a process on
// first use: these cases run in an executable of their own that switches it on before any test.
#include "ReplyTestSupport.h"
#include "exchange/KPallexRequester.h"

#include <gtest/gtest.h>

using namespace replytest;

namespace {

// An interface language other than the default one, so that the two packs live apart.
const QStringList kLangPackSwitch{QStringLiteral("switches/OrreryLangPackDownloadDefautValue=true"),
                                  QStringLiteral("info/uiLanguage=zh_CN")};

class LangPackEnvironment : public ::testing::Environment
{
public:
    // gtest runs this before the first test. The host configuration has to be written before
    // isLangPackMode() is first called, because that call settles the mode for the whole process.
    void SetUp() override
    {
        useOwnOfficeHome(kLangPackSwitch);
        ASSERT_TRUE(KPallexUtils::isLangPackMode());
        // With equal directories the two packs would share files, and the cases below could not
        // tell which one was chosen.
        ASSERT_NE(KPallexUtils::langDir(), KPallexUtils::defaultLangDir());
    }
};

// The variable exists so that its initializer registers the environment before main runs the
// tests. gtest owns the object and deletes it.
const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new LangPackEnvironment);

TEST(ReplyInLangPackMode, HasALanguageStoreForBothLanguages)
{
    // The harness writes the host configuration again, so the switches are passed to it in each
    // test here.
    ReplyHarness harness(kLangPackSwitch);
    auto reply = harness.makeReply();
    ASSERT_NE(reply->i18nData(false), nullptr);
    ASSERT_NE(reply->i18nData(true), nullptr);
    EXPECT_NE(reply->i18nData(false), reply->i18nData(true));
    EXPECT_EQ(reply->currentI18nData(), reply->i18nData(false));
}

TEST(ReplyInLangPackMode, StartAndTimerCarryTheInterfaceLanguagePackVersion)
{
    ReplyHarness harness(kLangPackSwitch);
    ASSERT_TRUE(writeCurrentData(7));
    // The order matters: each write goes to the new file first, and version 6 is then moved over
    // the current one. Written the other way round, 6 would take the place of the waiting 7.
    ASSERT_TRUE(writeData(DataFileKind::UiLanguagePack, 6, true));
    ASSERT_TRUE(writeData(DataFileKind::UiLanguagePack, 7, false)); // a new pack beside it
    auto reply = harness.makeReply();
    reply->start();
    ASSERT_TRUE(reply->isRequesting());
    EXPECT_EQ(reply->requester()->params().m_langVersion, 7) << "the new pack's header first";
    EXPECT_EQ(reply->requester()->params().m_configVersion, 7);

    // The first run has to end before the timer part, since a reply that is requesting ignores a
    // notified time.
    reply->requester()->finish();
    reply->finishRun();
    // The stored time and the notified time must be equal: an expiry that finds another time in
    // the store arms for that one and sends nothing.
    harness.storeNextRequestTime(atSecond(harness.nowMs));
    reply->onNextRequestTimeChanged(atSecond(harness.nowMs));
    reply->onRequestedTimer();
    ASSERT_TRUE(reply->isRequesting());
    EXPECT_EQ(reply->requester()->requestMode(), RequestParams::RequestMode::Polling);
    EXPECT_EQ(reply->requester()->params().m_langVersion, 7) << "read from the new pack";
}

struct PackChoiceCase
{
    // Becomes the test's name suffix, so it has to be unique in the table and hold only letters,
    // digits or underscores.
    const char *name;
    qint64 uiVersion;
    // 0 means that no default pack is written at all.
    qint64 defaultVersion;
    bool usesDefault;
};

// Lets gtest print the case by name in failure messages instead of dumping its bytes.
void PrintTo(const PackChoiceCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReplyPackChoice : public ::testing::TestWithParam<PackChoiceCase>
{
};

TEST_P(ReplyPackChoice, UsesThePackThatFitsTheConfigurationOrTheCloserOne)
{
    const PackChoiceCase &c = GetParam();
    ReplyHarness harness(kLangPackSwitch);
    ASSERT_TRUE(writeCurrentData(7));
    ASSERT_TRUE(writeData(DataFileKind::UiLanguagePack, c.uiVersion, true));
    if (c.defaultVersion)
        ASSERT_TRUE(writeData(DataFileKind::DefaultLanguagePack, c.defaultVersion, true));
    auto reply = harness.makeReply();
    reply->start();
    // Compares store pointers, so it checks which pack was picked, not what it holds. With the
    // configuration at 7, packs at 3 and 6 are 4 and 1 versions away, and the default one wins. At
    // 7 and 7 both fit, and the interface pack is kept.
    EXPECT_EQ(reply->currentI18nData(), reply->i18nData(c.usesDefault));
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyPackChoice,
                         ::testing::Values(PackChoiceCase{"InterfacePackFits", 7, 7, false},
                                           PackChoiceCase{"DefaultPackFits", 6, 7, true},
                                           PackChoiceCase{"DefaultPackIsCloser", 3, 6, true},
                                           PackChoiceCase{"InterfacePackIsCloser", 6, 3, false},
                                           PackChoiceCase{"NoDefaultPack", 3, 0, false}),
                         [](const ::testing::TestParamInfo<PackChoiceCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
