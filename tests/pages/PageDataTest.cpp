// The data methods as a page calls them: what each answers, every refusal's text as the page's
// Error message, and what a hostile page gets.
#include "PageTestSupport.h"

using namespace pages;

namespace {

// One row of the table: a script that makes a call the method must refuse, and the exact message
// expected.
struct Refusal
{
    const char *call; // a call of `attempt` in the page
    const char *text; // the Error's message
};

// GoogleTest finds this through the type of its argument, so it has to stay in the same namespace
// as Refusal. A failing case then shows its script instead of the raw bytes of two pointers.
void PrintTo(const Refusal &refusal, std::ostream *out)
{
    *out << refusal.call;
}

// Joins the page fixture with one row of the table.
class PageRefusals : public PageTest, public ::testing::WithParamInterface<Refusal>
{
};

} // namespace

TEST_P(PageRefusals, ThrowAnErrorWithTheMethodsText)
{
    // Each row gets a host of its own, so a script's variables cannot reach the next case.
    auto host = startHost();
    const QJsonObject outcome = parsed(run(*host, QLatin1String(GetParam().call)));
    EXPECT_EQ(outcome.value(QStringLiteral("error")).toString(), QLatin1String(GetParam().text));
    // Checked besides the text, so that a page can rely on getting an Error object and not merely
    // a thrown string.
    EXPECT_TRUE(outcome.value(QStringLiteral("isError")).toBool());
    EXPECT_TRUE(host->quit());
}

// The rows also pin down which check answers first and how keys are spelled: getData reads childid
// and projectid, the group methods projectID and moduleGroupID, so {projectid: 60, moduleGroupID:
// 2} is refused for lacking projectID. An id that is missing, 0, negative or not a number gives
// getData one and the same text. Cases are named by position from Case0, so a row put in the
// middle renames all that follow it.
INSTANTIATE_TEST_SUITE_P(
    Table, PageRefusals,
    ::testing::Values(
        Refusal{R"(attempt("addWatch", [{childid: 5}]))", "arg must 2"},
        Refusal{R"(attempt("addWatch", [{childid: 5}, report("w"), 1]))", "arg must 2"},
        Refusal{R"(attempt("addWatch", [5, report("w")]))", "first arg must json object"},
        Refusal{R"(attempt("addWatch", [report("w"), report("w")]))", "first arg must json object"},
        Refusal{R"(attempt("addWatch", [{}, report("w")]))", "childId must > 0"},
        Refusal{R"(attempt("getData", []))", "arg must 1 arg is json object"},
        Refusal{R"(attempt("getData", ["text"]))", "arg must a json object"},
        Refusal{R"(attempt("getData", [null]))", "arg must a json object"},
        Refusal{R"(attempt("getData", [[5]]))", "arg must a json object"},
        Refusal{R"(attempt("getData", [{projectid: 60}]))", "childId must > 0"},
        Refusal{R"(attempt("getData", [{childid: "x"}]))", "childId must > 0"},
        Refusal{R"(attempt("getData", [{childid: 0}]))", "childId must > 0"},
        Refusal{R"(attempt("getData", [{childid: -3}]))", "childId must > 0"},
        Refusal{R"(attempt("getMostApplicableDataUnderModuleGroup", [1, 2]))",
                "accept only 1 argument"},
        Refusal{R"(attempt("getMostApplicableDataUnderModuleGroup", [7]))",
                "the argument type isn't a json object"},
        Refusal{
            R"(attempt("getMostApplicableDataUnderModuleGroup", [{projectid: 60, moduleGroupID: 2}]))",
            "the first param isn't projectID"},
        Refusal{
            R"(attempt("getMostApplicableDataUnderModuleGroup", [{projectID: "x", moduleGroupID: 2}]))",
            "projectID must be greater than 0"},
        Refusal{
            R"(attempt("getMostApplicableDataUnderModuleGroup", [{projectID: 0, moduleGroupID: 20}]))",
            "projectID must be greater than 0"},
        Refusal{R"(attempt("getMostApplicableDataUnderModuleGroup", [{projectID: 60}]))",
                "the second param isn't moduleGroupID"},
        Refusal{
            R"(attempt("getMostApplicableDataUnderModuleGroup", [{projectID: 60, moduleGroupID: 0}]))",
            "moduleGroupID must be greater than 0"},
        Refusal{
            R"(attempt("subscribeMostApplicableDataUnderModuleGroup", [{projectID: 60, moduleGroupID: 20}]))",
            "only accept 2 args"},
        Refusal{R"(attempt("subscribeMostApplicableDataUnderModuleGroup", ["x", report("g")]))",
                "the first arg isn't a json object"},
        Refusal{
            R"(attempt("subscribeMostApplicableDataUnderModuleGroup", [{moduleGroupID: 20}, report("g")]))",
            "the first param isn't projectID"},
        Refusal{
            R"(attempt("subscribeMostApplicableDataUnderModuleGroup", [{projectID: -1, moduleGroupID: 20}, report("g")]))",
            "projectID must be greater than 0"},
        Refusal{
            R"(attempt("subscribeMostApplicableDataUnderModuleGroup", [{projectID: 0, moduleGroupID: 20}, report("g")]))",
            "projectID must be greater than 0"},
        Refusal{
            R"(attempt("subscribeMostApplicableDataUnderModuleGroup", [{projectID: 60}, report("g")]))",
            "the second param isn't moduleGroupID"},
        Refusal{
            R"(attempt("subscribeMostApplicableDataUnderModuleGroup", [{projectID: 60, moduleGroupID: "x"}, report("g")]))",
            "moduleGroupID must be greater than 0"},
        // What the engine refuses before the module sees the call.
        Refusal{R"(var o = {}; o.self = o; attempt("getData", [o]))",
                "an argument contains itself"},
        Refusal{
            R"(var o = {childid: 5}; for (var i = 0; i < 40; ++i) o = {inner: o}; attempt("getData", [o]))",
            "an argument nests too deeply"},
        Refusal{R"(attempt("getData", [{childid: 5, pad: "x".repeat(5000000)}]))",
                "a text argument is too long"},
        Refusal{
            R"(var a = []; for (var i = 0; i < 200000; ++i) a.push(i); attempt("getData", [{childid: 5, a: a}]))",
            "an argument holds too many values"}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });

TEST_F(PageTest, ChildIdsThatAreNumbersOrTheirTextsReadTheModule)
{
    auto host = startHost();
    const QString byNumber = run(*host, R"(attempt("getData", [{childid: 5}]))");
    // The result is a text that holds JSON, not an object, so the page has to parse it itself.
    EXPECT_EQ(answerOf(byNumber),
              (QJsonObject{{"code", true}, {"errormsg", ""}, {"result", R"({"size":3})"}}));
    // The text "5" must read the same module as the number 5.
    EXPECT_EQ(resultOf(run(*host, R"(attempt("getData", [{childid: "5"}]))")), R"({"size":3})");
    // A module that does not exist is no failure: the result is empty.
    EXPECT_EQ(answerOf(run(*host, R"(attempt("getData", [{childid: 999}]))")),
              (QJsonObject{{"code", true}, {"errormsg", ""}, {"result", ""}}));
    EXPECT_TRUE(host->quit());
}

TEST_F(PageTest, AProjectIdThatIsNoNumberReadsTheDefaultProject)
{
    auto host = startHost();
    // The stored data of module 7 names its project, which shows where the answer came from. "abc"
    // falls back to project 60, just as leaving out projectid does below.
    EXPECT_EQ(resultOf(run(*host, R"(attempt("getData", [{childid: 7, projectid: "abc"}]))")),
              R"({"project":60})");
    // A number is taken as given even when nothing is stored for it: 61 gives an empty result and
    // does not fall back to 60.
    EXPECT_EQ(answerOf(run(*host, R"(attempt("getData", [{childid: 7, projectid: 61}]))")),
              (QJsonObject{{"code", true}, {"errormsg", ""}, {"result", ""}}))
        << "project 61 is read, and this host has no data of it";
    EXPECT_EQ(resultOf(run(*host, R"(attempt("getData", [{childid: 7}]))")), R"({"project":60})");
    EXPECT_TRUE(host->quit());
}

TEST_F(PageTest, AGroupAnswersItsFirstChildOnlyWhenThatIsAModule)
{
    auto host = startHost();
    // Puts the group id into the script and returns only the result text. Project 60 is fixed, so
    // the cases below differ in the group alone.
    const auto group = [&](int id) {
        return resultOf(run(
            *host,
            QStringLiteral(
                R"(attempt("getMostApplicableDataUnderModuleGroup", [{projectID: 60, moduleGroupID: %1}]))")
                .arg(id)));
    };
    // Groups 20 and 11 each begin with a module and answer its data. The search does not go down a
    // level: group 10 begins with group 11, which has an answer of its own, yet 10 gives nothing.
    EXPECT_EQ(group(20), R"({"size":3})");
    EXPECT_EQ(group(11), R"({"size":3})");
    EXPECT_EQ(group(10), "") << "the first child of group 10 is group 11";
    EXPECT_EQ(group(201), "") << "a module id is no group";
    // An unknown group gives an empty result like the other misses, not an Error; those are kept
    // for malformed arguments.
    EXPECT_EQ(group(999), "");
    EXPECT_TRUE(host->quit());
}

TEST_F(PageTest, HostileArgumentsAreRefusedAndThePageGoesOn)
{
    auto host = startHost();
    // Getters that throw, functions and arrays where objects go, a cycle through an array.
    const QStringList calls = {
        R"(attempt("getData", [{get childid() { throw new Error("boom"); }}]))",
        R"(var a = [1]; a.push(a); attempt("getData", [{childid: 5, a: a}]))",
        R"(attempt("getData", [[5]]))",
        R"(attempt("getData", [Symbol("s")]))",
        R"(attempt("addWatch", [{childid: 5}, {not: "a function"}]))",
    };
    // All calls run in the same page, one after the other, so damage done by one would show in a
    // later one. Either outcome is accepted, a refusal or an answer; what counts is that the page
    // reports back each time.
    for (const QString &call : calls) {
        const QJsonObject outcome = parsed(run(*host, call));
        EXPECT_TRUE(outcome.contains(QStringLiteral("error")) ||
                    outcome.contains(QStringLiteral("answer")))
            << call.toStdString();
    }
    // An ordinary call after all of them shows that the page and the module still work together.
    EXPECT_EQ(resultOf(run(*host, R"(attempt("getData", [{childid: 5}]))")), R"({"size":3})");
    // Whatever was thrown was caught inside the page, so nothing may have reached its top.
    EXPECT_TRUE(host->events(QStringLiteral("pageError")).isEmpty());
    EXPECT_TRUE(host->quit());
}

TEST_F(PageTest, AnExceptionThatReachesTheTopOfAPageIsReported)
{
    auto host = startHost();
    // Called directly and not through attempt, so nothing in the page catches the exception. The
    // reported text is the Error turned into a string, which puts "Error: " before the message
    // that the refusal table compares bare.
    host->send(QStringLiteral("page-eval p orrery.getData({childid: 0})"));
    EXPECT_EQ(
        host->waitForEvent(QStringLiteral("pageError")),
        (QJsonObject{{"event", "pageError"}, {"page", "p"}, {"text", "Error: childId must > 0"}}));
    host->send(QStringLiteral("page-eval p throw 42"));
    // Asks for the second pageError, as the first is the one above. A thrown value that is no
    // Error is reported as its plain text, without a prefix.
    EXPECT_EQ(host->waitForEvent(QStringLiteral("pageError"), -1, 2).value("text").toString(),
              "42");
    EXPECT_TRUE(host->quit());
}

TEST_F(PageTest, BadPageCommandsGiveErrors)
{
    auto host = startHost();
    // In turn: no name, no file, a name already in use, a file that does not exist, a script for
    // an unknown page, no script, and closing an unknown page.
    const QStringList commands = {"page",
                                  "page onlyname",
                                  "page p " + m_helpers,
                                  "page q /nonexistent/page.js",
                                  "page-eval nopage 1",
                                  "page-eval p",
                                  "page-close nopage"};
    for (const QString &command : commands)
        host->send(command);
    // Waits for as many errors as there were commands; the check after it makes sure that none of
    // them gave more than one.
    host->waitForEvent(QStringLiteral("error"), -1, commands.size());
    EXPECT_EQ(host->events(QStringLiteral("error")).size(), commands.size());
    // The page that was open still runs.
    EXPECT_EQ(run(*host, R"(console.log("alive"))"), "alive");
    EXPECT_TRUE(host->quit());
}

TEST_F(PageTest, WithoutAnEngineTheFactoryFailsAndTheProcessRunsOn)
{
    // Started directly and with only the extension argument, so that no script engine exists when
    // the factory is called.
    HostProcess host;
    ASSERT_TRUE(host.start({QStringLiteral("extension")}));
    EXPECT_EQ(host.waitForEvent(QStringLiteral("extension")).value("status").toString(),
              "0x80004005");
    // An ordinary data request after the failure shows that the host still serves its other
    // commands.
    host.send(QStringLiteral("get 60 5"));
    EXPECT_FALSE(host.waitForEvent(QStringLiteral("data")).isEmpty());
    EXPECT_TRUE(host.quit());
}

TEST_F(PageTest, AnEngineMadeAtStartUpTakesTheFactoryAgain)
{
    // Has to be written before the host starts, since the engine is made at start-up. The same
    // extension argument that fails in the test above then gives a status of zero.
    m_machine.addHostConfig({QStringLiteral("script/engine=true")});
    HostProcess host;
    ASSERT_TRUE(host.start({QStringLiteral("extension")}));
    EXPECT_EQ(host.waitForEvent(QStringLiteral("extension")).value("status").toString(),
              "0x00000000");
    // Taking the factory a second time must not be reported as an error either.
    EXPECT_TRUE(host.events(QStringLiteral("error")).isEmpty());
    EXPECT_TRUE(host.quit());
}
