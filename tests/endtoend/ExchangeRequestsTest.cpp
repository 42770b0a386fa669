// What the module sends the service from a real host process: the road of a first run, and the
// query keys and headers of each kind of request.
#include "ExchangeTestSupport.h"

#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QVariantMap>

using namespace endtoend;

namespace {

// The filters of an ids request body as openssl decrypts it and protoc decodes it, peers that
// share no code with the module or the service.
QJsonObject filtersOfBody(const QByteArray &body, const QByteArray &key, const QByteArray &iv)
{
    // openssl reads the body from its standard input and takes key and iv as hex. If it or protoc
    // fails, the result is an empty object, which the caller's comparison with the posted filters
    // then reports.
    QByteArray plain;
    if (kpallex::test::runProcess(QStringLiteral("openssl"),
                                  {QStringLiteral("enc"), QStringLiteral("-d"),
                                   QStringLiteral("-aes-128-cbc"), QStringLiteral("-K"),
                                   QString::fromLatin1(key.toHex()), QStringLiteral("-iv"),
                                   QString::fromLatin1(iv.toHex())},
                                  &plain, 10000, body) != 0)
        return {};
    // protoc accepts a file only below an -I directory, so both arguments are built from the same
    // path.
    const QString protoDir = kpallex::test::sourceDir() + QStringLiteral("/src/exchange/proto");
    QByteArray text;
    if (kpallex::test::runProcess(QStringLiteral("protoc"),
                                  {QStringLiteral("--decode=clientv3.GetIDSRequest"),
                                   QStringLiteral("-I") + protoDir,
                                   protoDir + QStringLiteral("/ids.proto")},
                                  &text, 10000, plain) != 0)
        return {};
    QJsonObject filters;
    // In protoc's text output \s* spans the line break between the two fields: key: "a" followed
    // by value: "b" gives {"a": "b"}. Neither part may hold a quote.
    const QRegularExpression entry(QStringLiteral(R"re(key: "([^"]*)"\s*value: "([^"]*)")re"));
    for (auto match = entry.globalMatch(QString::fromUtf8(text)); match.hasNext();) {
        const auto found = match.next();
        filters.insert(found.captured(1), found.captured(2));
    }
    return filters;
}

QJsonObject onlyOf(const QList<QJsonObject> &entries, const QString &kind)
{
    QJsonObject found;
    for (const QJsonObject &entry : entries) {
        if (entry.value(QLatin1String("kind")).toString() == kind) {
            EXPECT_TRUE(found.isEmpty()) << "more than one " << kind.toStdString() << " request";
            found = entry;
        }
    }
    return found;
}

TEST_F(ExchangeTest, AFirstRunProbesDownloadsTheAddressGivenAndPostsTheFiltersForTheIds)
{
    const auto host = startHost({QStringLiteral("attributes"), QStringLiteral("watch 60 102")});
    ASSERT_TRUE(waitForRunEnd(*host));

    const QList<QJsonObject> requests = m_machine.requestsOf(kProject);
    EXPECT_EQ(
        m_machine.kindsOf(kProject),
        (QStringList{QStringLiteral("probe"), QStringLiteral("config"), QStringLiteral("ids")}));
    // Fatal, because the indexes 0 to 2 used from here on need three entries.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].value("method").toString(), QStringLiteral("GET"));
    EXPECT_EQ(requests[1].value("method").toString(), QStringLiteral("GET"));
    EXPECT_EQ(requests[2].value("method").toString(), QStringLiteral("POST"));

    // The one download is of the address the probe answer named, as the module read it.
    const auto named =
        m_machine.moduleLog(host->pid(), kProject, QStringLiteral("resolveProbeData"),
                            QStringLiteral("diff URL: ,config CDN URL: "));
    ASSERT_EQ(named.size(), 1);
    EXPECT_TRUE(named[0].context().endsWith(requests[1].value("path").toString()))
        << named[0].context().toStdString();

    // The service decrypted the body with the shared key and decoded the filters: they are the
    // device and user attributes the module offers, every one as text.
    const QJsonObject attributes =
        host->waitForEvent(QStringLiteral("attributes")).value("filters").toObject();
    // With no attributes the loop below would compare nothing and pass.
    ASSERT_FALSE(attributes.isEmpty());
    const QJsonObject posted = requests[2].value("filters").toObject();
    // The loop looks up the offered keys only; this line catches a posted key that was not
    // offered. keys() is sorted, so order plays no part.
    EXPECT_EQ(posted.keys(), attributes.keys());
    // toVariant() turns a number or boolean into text, where QJsonValue::toString() would give an
    // empty string: 5 compares as "5".
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        EXPECT_EQ(posted.value(it.key()).toString(), it.value().toVariant().toString())
            << it.key().toStdString();
    EXPECT_EQ(requests[2].value("status").toInt(), 200);
    const QByteArray body = QByteArray::fromBase64(requests[2].value("body").toString().toLatin1());
    EXPECT_EQ(filtersOfBody(body, m_machine.responseKey(), m_machine.iv()), posted);

    // Without the test switches no test headers go out.
    for (const QJsonObject &request : requests) {
        const QJsonObject headers = request.value("headers").toObject();
        EXPECT_FALSE(headers.contains(QStringLiteral("Release-Mode")));
        EXPECT_FALSE(headers.contains(QStringLiteral("Env-Mode")));
    }

    // Module 102 is one the ids chose: its watcher hears of it.
    const QJsonObject notify = host->waitForEvent(QStringLiteral("notify"), kProject);
    EXPECT_EQ(notify.value("module").toInt(), 102);
    EXPECT_TRUE(host->quit());
}

} // namespace

// --- the query keys and headers of each kind of request ---

namespace {

// Decides both the machine's options in SetUp() and what the test publishes and spoils before the
// host starts. Rows of one road repeat the same run and look at different requests in it.
enum class Road
{
    FirstRun,    // probe, full download, ids
    LanguageRun, // language-pack mode, the interface language's pack unavailable: the
                 // default-language probe and its pack follow
};

struct RequestForm
{
    const char *name;
    Road road;
    const char *kind;
    bool withProbeKeys;  // the keys every probe carries, besides those of `query`
    // Compared for equality, so a key not listed fails the row too; an empty text without the
    // probe keys means no query at all.
    const char *query;   // "key=value" separated by blanks: with the above, the whole query
    const char *headers; // "Name=value" separated by "|", each present with that value
    const char *absent;  // header names separated by "|"
};

// ver=0 is what a first run reports; the ids request and the langprobe, sent after the download,
// say ver=3, the published version. skv=(skvTest) goes with test mode: the test outside it expects
// (skv).
constexpr const char *kProbeKeys = "client_ver=12.1.0.77 compress=1 diff_on=true diff_ver=1 "
                                   "format_type=1 skv=(skvTest) ver=0 with_is_filter=true";
// Client-Ver also goes out with the downloads, whose rows list the other two as absent. It is not
// the host version, which the query carries as client_ver=12.1.0.77.
constexpr const char *kTestHeaders = "Client-Ver=6.0.0|Release-Mode=test|Env-Mode=staging";

void PrintTo(const RequestForm &form, std::ostream *out)
{
    *out << form.name;
}

// Turns "compress=1 ver=0" into {"compress": "1", "ver": "0"}. Only the first = separates, so a
// value may contain more of them; a repeated key keeps its last value.
QJsonObject queryOf(const QByteArray &pairs)
{
    QJsonObject query;
    for (const QString &pair : QString::fromLatin1(pairs).split(' ', Qt::SkipEmptyParts))
        query.insert(pair.section('=', 0, 0), pair.section('=', 1));
    return query;
}

class ExchangeRequestForms : public ExchangeTest, public ::testing::WithParamInterface<RequestForm>
{
protected:
    void SetUp() override
    {
        EndToEndMachine::Options options;
        // The test headers and the host version the query names.
        options.settings.insert(QStringLiteral("EnableTestHeader"), true);
        options.settings.insert(QStringLiteral("I18nTestEnvMode"), QStringLiteral("staging"));
        options.hostConfig << QStringLiteral("switches/OrreryI18nTestEnvMode=true")
                           << QStringLiteral("info/version=12.1.0.77");
        // The parameter is set before SetUp() runs, so the row's road can choose the options
        // before the machine starts. In language-pack mode the probe asks for i18n_lan=de_DE
        // instead of with_i18n=true.
        if (GetParam().road == Road::LanguageRun)
            options.hostConfig << QStringLiteral("switches/OrreryLangPackDownloadDefautValue=true")
                               << QStringLiteral("info/uiLanguage=de_DE");
        SetUpMachine(options);
    }
};

TEST_P(ExchangeRequestForms, CarryTheirQueryAndHeaders)
{
    const RequestForm &form = GetParam();
    if (form.road == Road::LanguageRun) {
        const QString published = m_machine.publishedDir();
        ASSERT_TRUE(kpallex::test::publishLanguagePack(
            published, kProject, QStringLiteral("de_DE"), 2,
            R"(translation { key: "greeting" value: "Hallo" })"));
        ASSERT_TRUE(kpallex::test::publishLanguagePack(
            published, kProject, QStringLiteral("en_US"), 4,
            R"(translation { key: "greeting" value: "Hello" })"));
        // Without a count the fault has to hit one request only: the de_DE pack fails, and the
        // en_US pack after it must arrive for the run to end without a failure code, as checked
        // below.
        ASSERT_TRUE(m_machine.plan(kProject, {{QStringLiteral("kind"), QStringLiteral("langpack")},
                                              {QStringLiteral("fault"), QStringLiteral("503")}}));
    }
    const auto host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));
    EXPECT_TRUE(failureCodes(*host).isEmpty());

    QList<QJsonObject> requests;
    for (const QJsonObject &entry : m_machine.requestsOf(kProject)) {
        if (entry.value("kind").toString() == QLatin1String(form.kind))
            requests << entry;
    }
    // If the kind was never sent, the loop below would check nothing and the test would pass.
    ASSERT_FALSE(requests.isEmpty())
        << "kinds sent: " << m_machine.kindsOf(kProject).join(' ').toStdString();
    // There can be several: the LanguagePackDownload row finds the spoiled de_DE request and the
    // en_US one, and both must have the same form.
    for (const QJsonObject &request : requests) {
        SCOPED_TRACE(request.value("path").toString().toStdString());
        // The blank keeps the last probe key apart from the row's first key. For Probe the result
        // is the eight keys of kProbeKeys plus with_i18n; for FullDownload it is a lone blank,
        // hence an empty object.
        const QJsonObject expected =
            queryOf((QByteArray(form.withProbeKeys ? kProbeKeys : "") + ' ' + form.query));
        EXPECT_EQ(request.value("query").toObject(), expected)
            << QJsonDocument(request.value("query").toObject()).toJson().constData();
        for (const QString &header :
             QString::fromLatin1(form.headers).split('|', Qt::SkipEmptyParts))
            EXPECT_EQ(field(request, "headers", header.section('=', 0, 0).toLatin1()),
                      header.section('=', 1))
                << header.toStdString();
        const QJsonObject headers = request.value("headers").toObject();
        // Asked with contains(), because field() cannot tell a missing header from an empty one.
        // An empty list, as in the Ids row, checks nothing.
        for (const QString &name : QString::fromLatin1(form.absent).split('|', Qt::SkipEmptyParts))
            EXPECT_FALSE(headers.contains(name)) << name.toStdString();
    }
    EXPECT_TRUE(host->quit());
}

// The downloads carry no query and no test headers, and X-Ratelimit-Pass goes with the ids request
// only. The default-language probe names no language: it has i18n_format and i18n_ver but no
// i18n_lan.
INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeRequestForms,
    ::testing::Values(
        RequestForm{"Probe", Road::FirstRun, "probe", true, "with_i18n=true", kTestHeaders,
                    "X-Ratelimit-Pass"},
        RequestForm{"FullDownload", Road::FirstRun, "config", false, "", "Client-Ver=6.0.0",
                    "Release-Mode|Env-Mode|X-Ratelimit-Pass"},
        RequestForm{"Ids", Road::FirstRun, "ids", false,
                    "client_ver=12.1.0.77 encryption_off=true format_type=1 skv=(skvTest) ver=3 "
                    "with_is_filter=true",
                    "Client-Ver=6.0.0|Release-Mode=test|Env-Mode=staging|X-Ratelimit-Pass=10|"
                    "Accept-Encoding=gzip, deflate",
                    ""},
        RequestForm{"LanguageModeProbe", Road::LanguageRun, "probe", true,
                    "i18n_lan=de_DE i18n_format=1 i18n_ver=0", kTestHeaders, "X-Ratelimit-Pass"},
        RequestForm{"DefaultLanguageProbe", Road::LanguageRun, "langprobe", false,
                    "compress=1 i18n_format=1 i18n_ver=0 ver=3", kTestHeaders, "X-Ratelimit-Pass"},
        RequestForm{"LanguagePackDownload", Road::LanguageRun, "langpack", false, "",
                    "Client-Ver=6.0.0", "Release-Mode|Env-Mode|X-Ratelimit-Pass"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST_F(ExchangeTest, ProbeAndIdsAnswersInTheClearAreReadAsTheyCome)
{
    // Set before the host starts, so that the first probe is answered in the clear as well. The
    // rule is the one from SetUpMachine(), so the ids still name 102.
    ASSERT_TRUE(kpallex::test::publishProjectSettings(
        m_machine.publishedDir(), kProject,
        QJsonObject{{QStringLiteral("encryptAnswers"), false},
                    {QStringLiteral("rules"),
                     QJsonArray{QJsonObject{{QStringLiteral("ids"), QJsonArray{102}}}}}}));
    const auto host = startHost({QStringLiteral("watch 60 102")});
    ASSERT_TRUE(waitForRunEnd(*host));
    EXPECT_TRUE(failureCodes(*host).isEmpty());
    const QList<QJsonObject> requests = m_machine.requestsOf(kProject);
    ASSERT_EQ(
        m_machine.kindsOf(kProject),
        (QStringList{QStringLiteral("probe"), QStringLiteral("config"), QStringLiteral("ids")}));
    // Shows that the setting took hold; without these two checks the test could also pass on
    // encrypted answers.
    EXPECT_FALSE(requests[0].value("answerHeaders").toObject().contains("X-Vane-Encrypted"));
    EXPECT_FALSE(requests[2].value("answerHeaders").toObject().contains("X-Vane-Encrypted"));
    EXPECT_EQ(host->waitForEvent(QStringLiteral("notify"), kProject).value("module").toInt(), 102);
    EXPECT_TRUE(host->quit());
}

} // namespace

namespace {

class ExchangeOutsideTestMode : public ExchangeTest
{
protected:
    void SetUp() override
    {
        EndToEndMachine::Options options;
        // The fixtures with default options run in test mode, where the queries carry
        // skv=(skvTest).
        options.testMode = false;
        SetUpMachine(options);
    }
};

TEST_F(ExchangeOutsideTestMode, TheProjectsUseTheirNormalKeys)
{
    const auto host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));
    EXPECT_TRUE(failureCodes(*host).isEmpty());
    const QList<QJsonObject> requests = m_machine.requestsOf(kProject);
    ASSERT_EQ(requests.size(), 3);
    // Only the probe and the ids request are looked at, since the download between them has no
    // query.
    EXPECT_EQ(field(requests[0], "query", "skv"), QStringLiteral("(skv)"));
    EXPECT_EQ(field(requests[2], "query", "skv"), QStringLiteral("(skv)"));
    // The service decrypted the ids body with the normal response key.
    EXPECT_FALSE(requests[2].value("filters").toObject().isEmpty());
    EXPECT_TRUE(host->quit());
}

} // namespace
