// Language-pack mode in a host process whose interface language is de_DE: a pack that cannot
// be had falls back to the full pack, then to the default language, once each, and only then
// does the run fail.
#include "ExchangeTestSupport.h"

using namespace endtoend;

namespace {

// The request kinds as kindsOf() lists them. The tables compare whole lists, so a missing, extra
// or reordered request fails its row.
const QString kProbe = QStringLiteral("probe");
const QString kConfig = QStringLiteral("config");
const QString kLangProbe = QStringLiteral("langprobe");
const QString kLangPack = QStringLiteral("langpack");
const QString kLangPatch = QStringLiteral("langpatch");
const QString kIds = QStringLiteral("ids");

// Puts the text between the quotes as it is, so it must hold no quote or backslash: "Hallo" gives
// translation { key: "greeting" value: "Hallo" }.
QByteArray greeting(const char *text)
{
    return QByteArray(R"(translation { key: "greeting" value: ")") + text + "\" }";
}

// `times` is how many requests of that kind the fault hits: for langpack, 1 lets the default
// language's pack arrive, 2 spoils that one as well.
QJsonObject spoil(const char *kind, const char *fault, int times)
{
    return {{QStringLiteral("kind"), QLatin1String(kind)},
            {QStringLiteral("fault"), QLatin1String(fault)},
            {QStringLiteral("times"), times}};
}

class ExchangeLanguagePacks : public ExchangeTest
{
protected:
    void SetUp() override
    {
        EndToEndMachine::Options options;
        options.hostConfig << QStringLiteral("switches/OrreryLangPackDownloadDefautValue=true")
                           << QStringLiteral("info/uiLanguage=de_DE");
        SetUpMachine(options);
        // The packs go into the published directory of the started machine, so they follow
        // SetUpMachine(). Their versions are counted apart from the project's version 3. A fatal
        // failure in either step keeps googletest from running the test body.
        ASSERT_TRUE(publishPack("de_DE", 2, "Hallo"));
        ASSERT_TRUE(publishPack("en_US", 4, "Hello"));
    }

    bool publishPack(const char *language, qint64 version, const char *text)
    {
        return kpallex::test::publishLanguagePack(m_machine.publishedDir(), kProject,
                                                  QLatin1String(language), version, greeting(text));
    }

    // The greeting as the host reads it now.
    QString greetingOf(HostProcess &host)
    {
        // Counted before the command goes out, because a test may ask twice: with one earlier
        // answer it waits for the second event and cannot return the first text again.
        const int asked = host.events(QStringLiteral("translation")).size();
        host.send(QStringLiteral("tr 60 greeting none"));
        return host.waitForEvent(QStringLiteral("translation"), kProject, asked + 1)
            .value("text")
            .toString();
    }
};

struct LanguageRoad
{
    const char *name;
    QList<QJsonObject> faults;
    QStringList kinds;
    int code;             // 0: the run succeeds
    const char *greeting; // the text the host then reads
};

void PrintTo(const LanguageRoad &road, std::ostream *out)
{
    *out << road.name;
}

class ExchangeFirstLanguageRuns : public ExchangeLanguagePacks,
                                  public ::testing::WithParamInterface<LanguageRoad>
{
};

TEST_P(ExchangeFirstLanguageRuns, FallBackOnceToTheDefaultLanguage)
{
    const LanguageRoad &road = GetParam();
    // Planned before the host starts, because its init command sets off the run.
    for (const QJsonObject &fault : road.faults)
        ASSERT_TRUE(m_machine.plan(kProject, fault));
    const auto host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));
    // Code 0 expects an empty list, and its size 0 makes failureCodes() allow a short while for a
    // late error line. Code 19 expects {19} and waits for one line.
    const QList<int> expected = road.code ? QList<int>{road.code} : QList<int>();
    EXPECT_EQ(failureCodes(*host, expected.size()), expected);
    EXPECT_EQ(m_machine.kindsOf(kProject), road.kinds);
    EXPECT_EQ(greetingOf(*host), QLatin1String(road.greeting));
    EXPECT_TRUE(host->quit());
}

// The first langpack is the interface language's, the second the default language's, with its
// probe between them. Rows that get a pack add the ids request. The kind constants must stay above
// this line, since globals of one file are initialised in order.
const QStringList kToDefaultLanguage{kProbe, kConfig, kLangPack, kLangProbe, kLangPack};

// In BothPacksUnavailable the two 503 answers use up the de_DE pack and, after the langprobe, the
// en_US pack. The run then ends with code 19, sends no ids request, and the host reads back the
// "none" it passed along.
INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeFirstLanguageRuns,
    ::testing::Values(
        LanguageRoad{"InterfaceLanguage", {}, {kProbe, kConfig, kLangPack, kIds}, 0, "Hallo"},
        LanguageRoad{"InterfacePackUnavailable",
                     {spoil("langpack", "503", 1)},
                     kToDefaultLanguage + QStringList{kIds},
                     0,
                     "Hello"},
        LanguageRoad{"InterfacePackCorrupt",
                     {spoil("langpack", "corrupt", 1)},
                     kToDefaultLanguage + QStringList{kIds},
                     0,
                     "Hello"},
        LanguageRoad{
            "BothPacksUnavailable", {spoil("langpack", "503", 2)}, kToDefaultLanguage, 19, "none"},
        LanguageRoad{
            "BothPacksCorrupt", {spoil("langpack", "corrupt", 2)}, kToDefaultLanguage, 12, "none"},
        LanguageRoad{
            "DefaultLanguageProbeWithABadCompressHeader",
            {spoil("langpack", "503", 1),
             QJsonObject{{"kind", "langprobe"}, {"fault", "compress-header"}, {"value", "yes"}}},
            {kProbe, kConfig, kLangPack, kLangProbe},
            22,
            "none"},
        LanguageRoad{"DefaultLanguageProbeUnavailable",
                     {spoil("langpack", "503", 1), spoil("langprobe", "503", 1)},
                     {kProbe, kConfig, kLangPack, kLangProbe},
                     19,
                     "none"}),
    [](const auto &info) { return std::string(info.param.name); });

// A new pack of the interface language after a first good run: its patch, and the full pack
// when the patch cannot be had.
struct PackUpdate
{
    const char *name;
    QList<QJsonObject> faults;
    QStringList kinds;
};

void PrintTo(const PackUpdate &update, std::ostream *out)
{
    *out << update.name;
}

class ExchangeLanguagePackUpdates : public ExchangeLanguagePacks,
                                    public ::testing::WithParamInterface<PackUpdate>
{
};

TEST_P(ExchangeLanguagePackUpdates, ArriveAsPatchOrFullPack)
{
    const PackUpdate &update = GetParam();
    const auto host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));
    ASSERT_TRUE(failureCodes(*host).isEmpty());
    ASSERT_EQ(greetingOf(*host), QStringLiteral("Hallo"));

    ASSERT_TRUE(publishPack("de_DE", 3, "Guten Tag"));
    for (const QJsonObject &fault : update.faults)
        ASSERT_TRUE(m_machine.plan(kProject, fault));
    // Taken after the first run and before the command, so that kindsOf() below leaves out the
    // first run's requests.
    const qint64 since = m_machine.lastSeq();
    host->send(QStringLiteral("account 60"));
    // Counts the ends in the host's whole log: the first run gave one, so the second run's end is
    // number 2.
    ASSERT_TRUE(waitForRunEnd(*host, 2));
    EXPECT_TRUE(failureCodes(*host).isEmpty());
    EXPECT_EQ(m_machine.kindsOf(kProject, since), update.kinds);
    EXPECT_EQ(greetingOf(*host), QStringLiteral("Guten Tag"));
    EXPECT_TRUE(host->quit());
}

// The project stays at version 3, so no row expects a config request. A lost patch costs one
// langpack request in the same run, without a langprobe, and the run still logs no failure.
INSTANTIATE_TEST_SUITE_P(Table, ExchangeLanguagePackUpdates,
                         ::testing::Values(PackUpdate{"Patch", {}, {kProbe, kLangPatch, kIds}},
                                           PackUpdate{"PatchUnavailable",
                                                      {spoil("langpatch", "503", 1)},
                                                      {kProbe, kLangPatch, kLangPack, kIds}},
                                           PackUpdate{"PatchCorrupt",
                                                      {spoil("langpatch", "corrupt", 1)},
                                                      {kProbe, kLangPatch, kLangPack, kIds}}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
