// The language-pack events: a pack whose digest differs falls back to the default language,
// whose probe answer and pack download are reported. Language-pack mode is fixed for a process
// on first use, so these cases run in an executable of their own.
#include "../completion/CompletionTestSupport.h"
#include "TelemetryLines.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

using namespace completiontest;
using namespace kpallex::test;

namespace {

const QVariantMap kProtobuf{
    {QStringLiteral("Content-Type"), QStringLiteral("application/x-protobuf")}};
const QString kPack = QStringLiteral("https://cdn/lang/zh_CN");
const QString kDefaultPack = QStringLiteral("https://cdn/lang/en_US");

class LangPackEvents : public ::testing::Test
{
protected:
    const QByteArray pack = exchangetest::encodeLanguagePack({{"greeting", "ni hao"}});

    void SetUp() override
    {
        ASSERT_TRUE(KPallexUtils::isLangPackMode());
        ASSERT_TRUE(replytest::writeCurrentData(7, kJson, document(false)));
        ASSERT_TRUE(replytest::writeData(DataFileKind::UiLanguagePack, 7, true, 2, pack));
        ASSERT_TRUE(CompletionHarness::storeIds(7, kFilters));
        reply = h.makeReply();
        reply->start();
        ASSERT_TRUE(reply->isRequesting());
    }

    // The start-up probe: configuration unchanged, language pack 8 offered in full.
    void offerLanguage()
    {
        exchangetest::ProbeAnswer answer;
        answer.code = 1110;
        answer.i18nVer = 8;
        answer.i18nMd5 = md5Of(pack);
        answer.i18nUrl = kPack;
        h.answer(*reply, 200, exchangetest::encodeProbe(2, answer), kProtobuf);
    }

    void answerPack(const QByteArray &body)
    {
        h.answer(*reply, 200, body, {{QStringLiteral("Etag"), md5Of(body)}});
    }

    void answerDefaultLanguageProbe()
    {
        const QByteArray text = "i18n_ver: 8\ni18n_md5: \"" + md5Of(pack).toLatin1() +
                                "\"\ni18n_url: \"" + kDefaultPack.toLatin1() + "\"\n";
        QByteArray encoded;
        ASSERT_EQ(
            runProcess(QStringLiteral("protoc"),
                       {QStringLiteral("--encode=clientv3.GetI18nPackage"),
                        QStringLiteral("-I") + sourceDir() + QStringLiteral("/src/exchange/proto"),
                        QStringLiteral("-I/usr/include"), QStringLiteral("version.proto")},
                       &encoded, 60000, text),
            0);
        h.answer(*reply, 200, encoded, kProtobuf);
    }

    CompletionHarness h{{QStringLiteral("switches/OrreryLangPackDownloadDefautValue=true"),
                         QStringLiteral("info/uiLanguage=zh_CN"),
                         QStringLiteral("files/telemetry=") + telemetryFile()}};
    std::unique_ptr<KPallexReply> reply;
};

TEST_F(LangPackEvents, AGoodPackIsReportedAsASucceededDownload)
{
    offerLanguage();
    answerPack(pack);

    const QList<QJsonObject> downloads = eventsNamed("kpallex_i18n_download_fileparsion_exc");
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_EQ(field(downloads[0], "error_code"), "1");
    EXPECT_EQ(field(downloads[0], "tlm_pb"), "1");
    EXPECT_EQ(downloads[0].value("sampleBase").toInt(), 1000);
    EXPECT_EQ(field(downloads[0], "download_type"), "7");
    EXPECT_EQ(field(downloads[0], "lang_version"), "8");
    EXPECT_EQ(field(downloads[0], "lang_region"), "zh_CN");
    EXPECT_EQ(field(downloads[0], "is_fallback_lang_pack"), "0");
    EXPECT_TRUE(eventsNamed("kpallex_lang_probe_result_type").isEmpty());
}

TEST_F(LangPackEvents, TheDefaultLanguageFallbackReportsItsProbeAndItsPack)
{
    offerLanguage();
    answerPack(pack + "changed");
    EXPECT_TRUE(eventsNamed("kpallex_i18n_download_fileparsion_exc").isEmpty())
        << "a pack that falls back is reported once the fallback ends";
    answerDefaultLanguageProbe();

    const QList<QJsonObject> probes = eventsNamed("kpallex_lang_probe_result_type");
    ASSERT_EQ(probes.size(), 1);
    EXPECT_EQ(field(probes[0], "tlm_pb"), "1000");
    EXPECT_EQ(field(probes[0], "cur_lang_version"), "7");
    EXPECT_EQ(field(probes[0], "latest_lang_version"), "8");
    EXPECT_EQ(field(probes[0], "cur_lang_region"), "zh_CN");
    EXPECT_EQ(field(probes[0], "lang_cdn_url"), kDefaultPack);

    answerPack(pack + "changed");
    const QList<QJsonObject> downloads = eventsNamed("kpallex_i18n_download_fileparsion_exc");
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_EQ(field(downloads[0], "error_code"), "12");
    EXPECT_EQ(field(downloads[0], "step"), "6");
    EXPECT_EQ(field(downloads[0], "tlm_pb"), "1000");
    EXPECT_EQ(downloads[0].value("sampleBase").toInt(), 1);
    EXPECT_EQ(field(downloads[0], "is_fallback_lang_pack"), "1");
    const QList<QJsonObject> request = eventsNamed("kpallex_request");
    ASSERT_EQ(request.size(), 1);
    EXPECT_EQ(field(request[0], "error"), "12");
}

} // namespace
