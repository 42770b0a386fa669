/*
 * Tests the two ways KPallexI18nImpl holds texts and how KPallexDataExImpl reads typed values from
 * its attribute map. The constructor flag picks the way: with false, insert() supplies texts per
 * language and the interface language selects one; with true, setTranslations() supplies a single
 * text per key.
 */
#include "StoreHost.h"
#include "store/KPallexDataExImpl.h"
#include "store/KPallexDataImpl.h"
#include "store/KPallexI18nImpl.h"

#include <gtest/gtest.h>

namespace {

void setUiLanguage(const char *language)
{
    useOwnOfficeHome({QStringLiteral("info/uiLanguage=") + language});
}

const QVariantMap kGreeting{{"en_US", "Hello"}, {"de_DE", "Hallo"}};

} // namespace

TEST(KPallexI18n, PerLanguageTextsFollowTheInterfaceLanguageWithoutFallback)
{
    KPallexI18nImpl i18n(false);
    EXPECT_FALSE(i18n.hasData());
    i18n.insert("greeting", {{"en_US", "old"}});
    // Replaces the whole earlier entry, so "old" must not turn up below. The flat text set next is
    // not used in this mode either.
    i18n.insert("greeting", kGreeting);
    i18n.setTranslations({{"greeting", "flat"}});
    EXPECT_TRUE(i18n.hasData());

    struct Case
    {
        const char *language;
        const char *key;
        QString text;
    } const cases[] = {
        {"de_DE", "greeting", "Hallo"},
        {"en_US", "greeting", "Hello"},
        {"fr_FR", "greeting", "default"},
        {"en_US", "missing", "default"},
    };
    for (const Case &c : cases) {
        // The language changes while the object stays the same, so text() must look it up on each
        // call.
        setUiLanguage(c.language);
        EXPECT_EQ(i18n.text(c.key, "default"), c.text) << c.language << " " << c.key;
    }
    EXPECT_EQ(i18n.translations("greeting"), kGreeting);
    EXPECT_TRUE(i18n.translations("missing").isEmpty());
}

TEST(KPallexI18n, LanguagePackGivesOneTextPerKey)
{
    setUiLanguage("de_DE");
    KPallexI18nImpl i18n(true);
    i18n.insert("greeting", kGreeting);
    EXPECT_FALSE(i18n.hasData()) << "per-language texts are not used with language packs";
    EXPECT_EQ(i18n.text("greeting", "default"), "default");

    i18n.setTranslations({{"greeting", "Hallo"}, {"empty", ""}});
    EXPECT_TRUE(i18n.hasData());
    EXPECT_EQ(i18n.text("greeting", "default"), "Hallo");
    // A key that is present with an empty text wins over the default.
    EXPECT_EQ(i18n.text("empty", "default"), "");
    EXPECT_EQ(i18n.text("missing", "default"), "default");
    // A pack names no language itself, so its text is listed under the current interface language.
    EXPECT_EQ(i18n.translations("greeting"), (QVariantMap{{"de_DE", "Hallo"}}));
    EXPECT_TRUE(i18n.translations("missing").isEmpty()) << "no entry with an empty text";
}

TEST(KPallexDataEx, ReadsTheAttributesTheIdsWereRequestedFor)
{
    auto node = QSharedPointer<KPallexDataImpl>::create(5, QStringLiteral("m"));
    KPallexDataExImpl full(
        node,
        {{"version", "12.1.0.23456"}, {"user_id", "98765432109876"}, {"distrib_number", "d42"}});
    EXPECT_EQ(full.version(), "12.1.0.23456");
    // This id does not fit into 32 bits, so it must be parsed as a 64-bit number.
    EXPECT_EQ(full.userId(), Q_INT64_C(98765432109876));
    EXPECT_EQ(full.distribNumber(), "d42");
    EXPECT_EQ(full.data(), node);
    EXPECT_EQ(full.info().size(), 3);

    KPallexDataExImpl bare(nullptr, {{"user_id", "not a number"}});
    // Text that is no number and a missing attribute both give 0.
    EXPECT_EQ(bare.userId(), 0);
    EXPECT_TRUE(bare.version().isEmpty());
    EXPECT_TRUE(bare.distribNumber().isEmpty());
    EXPECT_TRUE(bare.data().isNull());
    EXPECT_EQ(KPallexDataExImpl(nullptr, {}).userId(), 0);
}
