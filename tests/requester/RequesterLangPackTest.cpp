// Language packs: the probe's language keys, the pack downloads and their fallbacks, first to
// the full pack and then to the default language. The mode is fixed per process on first use,
// so these cases run in an executable of their own.
#include "../exchange/ProtocolFixtures.h"
#include "RequesterTestSupport.h"

#include <gtest/gtest.h>

using namespace requestertest;
using exchangetest::encodeProbe;
using exchangetest::ProbeAnswer;

namespace {

const QStringList kLangPackSwitch{
    QStringLiteral("switches/OrreryLangPackDownloadDefautValue=true")};
const QString kPack = QStringLiteral("https://cdn/lang/full");
const QString kPackPatch = QStringLiteral("https://cdn/lang/patch");
const QString kDefaultPack = QStringLiteral("https://cdn/lang/en_US");
const QVariantMap kProtobuf{
    {QStringLiteral("Content-Type"), QStringLiteral("application/x-protobuf")}};

class LangPackEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        replytest::useOwnOfficeHome(kLangPackSwitch);
        ASSERT_TRUE(KPallexUtils::isLangPackMode());
    }
};

const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new LangPackEnvironment);

class KPallexRequesterLangPack : public ::testing::Test
{
protected:
    const QByteArray pack = QByteArray("translations ").repeated(50);

    void SetUp() override { ASSERT_TRUE(h.start()); }

    // The probe: configuration unchanged, language pack 8 offered at the given addresses.
    void offerLanguage(const QString &full, const QString &patch = QString())
    {
        ProbeAnswer answer;
        answer.code = 1110;
        answer.i18nVer = 8;
        answer.i18nMd5 = md5Of(pack);
        if (!full.isEmpty())
            answer.i18nUrl = full;
        if (!patch.isEmpty())
            answer.i18nDiffUrl = patch;
        h.answer(200, encodeProbe(2, answer), kProtobuf);
    }

    // The default-language probe's answer naming url (or no address).
    void answerLangProbe(const QString &url)
    {
        ASSERT_EQ(h.requester->state(), RequesterState::ProbingLangPack);
        EXPECT_TRUE(h.network->last()->address.path().endsWith(QStringLiteral("/lan/en_US")));
        QByteArray text = "i18n_ver: 8\ni18n_md5: \"" + md5Of(pack).toLatin1() + "\"\n";
        if (!url.isEmpty())
            text += "i18n_url: \"" + url.toLatin1() + "\"\n";
        const QString protoDir = kpallex::test::sourceDir() + QStringLiteral("/src/exchange/proto");
        QByteArray encoded;
        ASSERT_EQ(kpallex::test::runProcess(QStringLiteral("protoc"),
                                            {QStringLiteral("--encode=clientv3.GetI18nPackage"),
                                             QStringLiteral("-I") + protoDir,
                                             QStringLiteral("-I/usr/include"),
                                             QStringLiteral("version.proto")},
                                            &encoded, 60000, text),
                  0);
        h.answer(200, encoded, kProtobuf);
    }

    void answerPack(const QByteArray &body)
    {
        h.answer(200, body, {{QStringLiteral("Etag"), md5Of(body)}});
    }

    const Finished &end()
    {
        static const Finished none;
        EXPECT_EQ(h.owner.finished.size(), 1u);
        return h.owner.finished.empty() ? none : h.owner.finished[0];
    }

    std::unique_ptr<RequesterHarness> harness = std::make_unique<RequesterHarness>(kLangPackSwitch);
    RequesterHarness &h = *harness;
};

TEST_F(KPallexRequesterLangPack, TheProbeNamesTheInterfaceLanguageAndItsVersion)
{
    const QVariantMap &q = h.network->last()->query;
    EXPECT_TRUE(q.contains(QStringLiteral("i18n_lan")));
    EXPECT_EQ(q.value(QStringLiteral("i18n_format")).toInt(), 1);
    EXPECT_EQ(q.value(QStringLiteral("i18n_ver")).type(), QVariant::String);
    EXPECT_FALSE(q.contains(QStringLiteral("with_i18n")));
}

TEST_F(KPallexRequesterLangPack, AGoodPackIsHandedOverWithTheUnchangedConfiguration)
{
    offerLanguage(kPack);
    EXPECT_TRUE(h.requester->isLangOnlyUpdate());
    ASSERT_EQ(h.requester->state(), RequesterState::DownloadingLangPack);
    answerPack(pack);
    ASSERT_EQ(h.owner.handedOver.size(), 1u);
    EXPECT_EQ(h.owner.handedOver[0].language.data, pack);
    EXPECT_EQ(h.owner.handedOver[0].language.version, 8);
    EXPECT_FALSE(h.owner.handedOver[0].useDefaultLanguage);
}

TEST_F(KPallexRequesterLangPack, OnlyAPatchAddressDownloadsThePatch)
{
    offerLanguage(QString(), kPackPatch);
    EXPECT_EQ(h.requester->state(), RequesterState::DownloadingLangPatch);
    EXPECT_EQ(h.network->last()->address, QUrl(kPackPatch));
}

TEST_F(KPallexRequesterLangPack, AFailedPatchDownloadFallsBackToTheFullPack)
{
    offerLanguage(kPack, kPackPatch);
    h.answer(500, QByteArray());
    EXPECT_EQ(h.requester->state(), RequesterState::DownloadingLangPack);
    EXPECT_EQ(h.network->last()->address, QUrl(kPack));
    EXPECT_TRUE(h.owner.finished.empty());
}

TEST_F(KPallexRequesterLangPack, AFailedFullPackFallsBackToTheDefaultLanguageOnce)
{
    offerLanguage(kPack);
    h.answer(500, QByteArray());
    answerLangProbe(kDefaultPack);
    ASSERT_EQ(h.requester->state(), RequesterState::DownloadingLangPack);
    EXPECT_EQ(h.network->last()->address, QUrl(kDefaultPack));
    h.answer(500, QByteArray());
    EXPECT_EQ(end().error.code(), KPallexError::HttpError);
}

TEST_F(KPallexRequesterLangPack, TheDefaultLanguagesPackIsHandedOverAsTheFallback)
{
    offerLanguage(kPack);
    answerPack(pack + "changed");
    answerLangProbe(kDefaultPack);
    answerPack(pack);
    ASSERT_EQ(h.owner.handedOver.size(), 1u);
    EXPECT_TRUE(h.owner.handedOver[0].useDefaultLanguage);
    EXPECT_EQ(h.owner.handedOver[0].language.data, pack);
}

TEST_F(KPallexRequesterLangPack, ADefaultPackWithTheWrongMd5EndsTheRun)
{
    offerLanguage(kPack);
    answerPack(pack + "changed");
    answerLangProbe(kDefaultPack);
    answerPack(pack + "changed");
    EXPECT_EQ(end().error.code(), KPallexError::Md5Mismatch);
}

TEST_F(KPallexRequesterLangPack, ADefaultLanguageProbeNamingNoAddressEndsWithTheMissingAddress)
{
    offerLanguage(kPack);
    h.answer(500, QByteArray());
    answerLangProbe(QString());
    EXPECT_EQ(end().error.code(), KPallexError::CdnUrlMissing);
    EXPECT_TRUE(h.requester->isIdle());
}

TEST_F(KPallexRequesterLangPack, ALanguageDownloadWithoutNetworkEndsWithTheNetworkError)
{
    // The probe stays answerable after the component is gone.
    const auto requests = std::move(h.network->created);
    FakeNetworkRequest *probe = h.network->last();
    h.network.reset();
    ProbeAnswer answer;
    answer.code = 1110;
    answer.i18nVer = 8;
    answer.i18nUrl = kPack;
    h.answer(200, encodeProbe(2, answer), kProtobuf, 0, probe);
    EXPECT_EQ(end().error.code(), KPallexError::NetworkError);
    EXPECT_TRUE(h.requester->isIdle());
}

} // namespace
