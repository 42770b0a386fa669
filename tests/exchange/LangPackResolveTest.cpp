// Resolving in language-pack mode. The mode is fixed for a process on first use, so this
// executable switches it on before any test runs.
#include "exchange/KPallexResolveData.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexDataImpl.h"

#include "ProtocolFixtures.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

using namespace exchangetest;

namespace {

// GoogleTest calls SetUp once, after main has started and ahead of the first test. The order
// inside it matters: the switch has to be in the host configuration before isLangPackMode is
// asked, because that first question settles the mode for the rest of the process. The assertion
// reports a switch that was not picked up here, at its cause.
class LangPackEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        kpallex::test::writeHostConfig({"switches/OrreryLangPackDownloadDefautValue=true"});
        ASSERT_TRUE(KPallexUtils::isLangPackMode());
    }
};
// Initialising a namespace-scope constant runs the registration before main, hence before
// RUN_ALL_TESTS. GoogleTest takes ownership of the environment and deletes it, so nothing here
// may.
const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new LangPackEnvironment);

constexpr int kModes[] = {1, 2};

ResponsePayload payloadOf(int mode, const QByteArray &body)
{
    ResponsePayload payload;
    payload.format = mode;
    payload.data = body;
    return payload;
}

// Each case is encoded in both modes and has to give the same result. encodeProbe leaves unset
// fields out of JSON but passes 0 or empty text to protobuf, so an absent language field and a
// default one must read alike.
TEST(KPallexResolveDataInLangPackMode, ReadsTheLanguageFieldsOfProbeAnswers)
{
    const struct
    {
        const char *name;
        ProbeAnswer answer;
        qint64 localLangVersion;
        ProbeResult expected;
    } cases[] = {
        {"unchanged configuration, new pack without patch address",
         [] {
             // Pack 9 is newer than the local 3, so its address and checksum are expected. The
             // default answer also carries version 5 and a configuration address, but with code
             // 1110 the expected result leaves those out.
             ProbeAnswer a;
             a.code = 1110;
             a.i18nVer = 9;
             a.i18nUrl = "https://cdn/lang/9";
             a.i18nMd5 = "m9";
             return a;
         }(),
         3,
         [] {
             ProbeResult r;
             r.code = 1110;
             r.i18nVer = 9;
             r.i18nUrl = "https://cdn/lang/9";
             r.i18nMd5 = "m9";
             return r;
         }()},
        {"unchanged configuration and pack",
         [] {
             // Version 3 equals the local version 3, so the result names the version but not the
             // address that the answer offers.
             ProbeAnswer a;
             a.code = 1110;
             a.i18nVer = 3;
             a.i18nUrl = "https://cdn/lang/3";
             return a;
         }(),
         3,
         [] {
             ProbeResult r;
             r.code = 1110;
             r.i18nVer = 3;
             return r;
         }()},
        {"new configuration without language fields", ProbeAnswer(), 3,
         [] {
             ProbeResult r;
             r.ver = 5;
             r.md5 = "0123456789abcdef0123456789abcdef";
             r.url = "https://cdn/full";
             return r;
         }()},
        {"new configuration and pack",
         [] {
             ProbeAnswer a;
             a.i18nVer = 4;
             a.i18nDiffUrl = "https://cdn/lang/3-4";
             return a;
         }(),
         3,
         [] {
             ProbeResult r;
             r.ver = 5;
             r.md5 = "0123456789abcdef0123456789abcdef";
             r.url = "https://cdn/full";
             r.i18nVer = 4;
             r.i18nDiffUrl = "https://cdn/lang/3-4";
             return r;
         }()},
    };
    for (const int mode : kModes) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(modeName(mode)) + ": " + c.name);
            ProbeResult result;
            QByteArray head, tail;
            qint64 size = 0;
            KPallexError error;
            EXPECT_TRUE(KPallexResolveData::resolveProbeData(
                60, payloadOf(mode, encodeProbe(mode, c.answer)), result, head, tail, size, &error,
                c.localLangVersion));
            EXPECT_FALSE(error.hasError()) << error.code() << " " << error.text().toStdString();
            EXPECT_EQ(result.code, c.expected.code);
            EXPECT_EQ(result.ver, c.expected.ver);
            EXPECT_EQ(result.url, c.expected.url);
            EXPECT_EQ(result.i18nVer, c.expected.i18nVer);
            EXPECT_EQ(result.i18nUrl, c.expected.i18nUrl);
            EXPECT_EQ(result.i18nDiffUrl, c.expected.i18nDiffUrl);
            EXPECT_EQ(result.i18nMd5, c.expected.i18nMd5);
        }
    }
}

// The module's window ends at 4102444800 seconds, the start of the year 2100, so it is still
// current although no fixed clock is installed here.
const QList<GroupEntry> kTree{{1, "g", {}, {{5, "m", 0, 4102444800, false, {}}}, {}}};
// Only the protobuf document ends up with this item, as encodeDocument writes translations in that
// mode alone.
const QList<I18nEntry> kInline{{"title", {{"en_US", "Title"}}}};

TEST(KPallexResolveDataInLangPackMode, TakesTranslationsFromTheLanguagePack)
{
    for (const int mode : kModes) {
        SCOPED_TRACE(modeName(mode));
        KPallexDataImpl root(60, QString());
        RecordingI18n translations;
        KPallexError error;
        KPallexResolveData::resolvePublicData(mode, encodeDocument(mode, kTree, kInline), {}, &root,
                                              &translations, &error,
                                              encodeLanguagePack({{"title", "Titel"}}));
        EXPECT_FALSE(error.hasError());
        EXPECT_TRUE(root.findById(5));
        // The pack fills the flat map and the document's own items are not inserted, even in mode
        // 2, where the document does carry an English title.
        EXPECT_EQ(translations.flat, (QVariantMap{{"title", "Titel"}}));
        EXPECT_TRUE(translations.inserted.isEmpty());
    }
    // Without a pack the document's own items are used.
    KPallexDataImpl root(60, QString());
    RecordingI18n translations;
    KPallexResolveData::resolvePublicData(2, encodeDocument(2, kTree, kInline), {}, &root,
                                          &translations, nullptr, QByteArray());
    EXPECT_EQ(translations.inserted["title"]["en_US"], "Title");
}

// Content and translations share one error record, so the outcome must not depend on which of them
// is read last. The first case also shows that a broken tree does not keep the pack's texts from
// arriving. The second has neither a readable pack nor inline items, so no translations arrive.
TEST(KPallexResolveDataInLangPackMode, KeepsTheFirstErrorOfContentAndTranslations)
{
    const struct
    {
        const char *name;
        int mode;
        QByteArray document;
        QByteArray pack;
        qint32 code;
        bool hasTranslations;
    } cases[] = {
        // The pack's readers write NoError; a broken tree must still be reported.
        {"broken tree, good pack", 1, R"({"content":[{"mg_name":"no id"}]})",
         encodeLanguagePack({{"a", "b"}}), KPallexError::JsonKeyMissing, true},
        {"good tree, broken pack", 2, encodeDocument(2, kTree), "\xff\xff",
         KPallexError::ProtobufParseError, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KPallexDataImpl root(60, QString());
        RecordingI18n translations;
        KPallexError error;
        KPallexResolveData::resolvePublicData(c.mode, c.document, {}, &root, &translations, &error,
                                              c.pack);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(translations.hasData(), c.hasTranslations);
    }
}

} // namespace
