// The end of a run in language-pack mode, which is fixed for a process on first use: these cases
// run in an executable of their own that switches it on before any test.
#include "CompletionTestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace completiontest;

namespace {

const QStringList kLangPackSwitch{QStringLiteral("switches/OrreryLangPackDownloadDefautValue=true"),
                                  QStringLiteral("info/uiLanguage=zh_CN")};

QByteArray pack(const char *greeting)
{
    return exchangetest::encodeLanguagePack({{QStringLiteral("greeting"), greeting}});
}

class LangPackCompletion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KPallexUtils::isLangPackMode());
        ASSERT_TRUE(replytest::writeCurrentData(7, kJson, document(false)));
        ASSERT_TRUE(replytest::writeData(DataFileKind::UiLanguagePack, 7, true, 2, pack("stored")));
        ASSERT_TRUE(CompletionHarness::storeIds(7, kFilters));
        reply = h.makeReply();
        reply->start();
        ASSERT_TRUE(reply->isRequesting());
        h.answerUnchanged(*reply);
        ASSERT_FALSE(reply->isRequesting()) << "the stored ids fit";
    }

    // The request timer's run at the time every process stored.
    void pollingRun()
    {
        QDateTime next;
        reply->processNotify()->nextRequestTime(next);
        reply->onNextRequestTimeChanged(next);
        reply->onRequestedTimer();
        ASSERT_TRUE(reply->isRequesting());
        ASSERT_EQ(reply->requester()->requestMode(), RequestParams::RequestMode::Polling);
    }

    CompletionHarness h{kLangPackSwitch};
    std::unique_ptr<KPallexReply> reply;
};

TEST_F(LangPackCompletion, ANewPackReadBeforeTheProbeAsksForTheIdsOfThatRunOnly)
{
    // A pack another run fetched and left beside the current one.
    ASSERT_TRUE(replytest::writeData(DataFileKind::UiLanguagePack, 7, false, 2, pack("newer")));
    pollingRun();
    h.answerUnchanged(*reply);
    ASSERT_EQ(reply->requester()->state(), RequesterState::RequestingIds);
    h.answerIds(*reply, 7, {7});
    ASSERT_FALSE(reply->isRequesting());

    EXPECT_FALSE(
        QFileInfo::exists(reply->i18nData(false)->newFilePath(DataFileKind::UiLanguagePack)))
        << "the pack became current";
    const size_t sent = h.network->sent.size();
    pollingRun();
    h.answerUnchanged(*reply);
    EXPECT_FALSE(reply->isRequesting()) << "nothing new: the stored ids fit again";
    EXPECT_EQ(h.network->sent.size(), sent + 1) << "the probe only";
}

} // namespace
