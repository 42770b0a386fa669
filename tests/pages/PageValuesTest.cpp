// What a page's values become on their way through the host: arrays stay arrays, dates and
// regular expressions become their texts, and what one call may carry is bounded, in nesting,
// in text referenced (however often one text is), and by what its getters throw.
#include "PageTestSupport.h"

#include <QFile>

using namespace pages;

namespace {

struct Crossing
{
    const char *sent;    // a script expression, sent by page b
    const char *arrived; // JSON.stringify of what page a's listener got
};

void PrintTo(const Crossing &crossing, std::ostream *out)
{
    *out << crossing.sent;
}

class PageValueCrossings : public PageTest, public ::testing::WithParamInterface<Crossing>
{
};

// A host process's resident memory, and the most it has had, in KiB.
qint64 statusKiB(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts counting the most the process has had afresh, from what it has now.
bool resetPeak(qint64 pid)
{
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// `deep(n)` is an object of n levels whose top level has "childid" 5; `deepArray(n)` an array of
// n levels.
constexpr char kDeep[] =
    R"(function deep(n) { var o = {}; for (var i = 1; i < n; i++) o = {inner: o}; o.childid = 5; return o; })"
    R"( function deepArray(n) { var a = []; for (var i = 1; i < n; i++) a = [a]; return a; })"
    R"( console.log("ready"))";

} // namespace

TEST_P(PageValueCrossings, ArriveInAnotherPageAsTheirValuesDo)
{
    auto host = startHost({"a", "b"});
    run(*host,
        R"(orrery.addEventListener("v", function (v) { console.log(JSON.stringify(v) + " " + Array.isArray(v)); }); console.log("listening"))",
        "a");
    EXPECT_EQ(run(*host,
                  QStringLiteral("orrery.dispatchEvent(\"v\", true, %1)")
                      .arg(QLatin1String(GetParam().sent)),
                  "b"),
              QLatin1String(GetParam().arrived));
    EXPECT_TRUE(host->events(QStringLiteral("pageError")).isEmpty());
    EXPECT_TRUE(host->quit());
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageValueCrossings,
    ::testing::Values(Crossing{"[3, 2, 1]", "[3,2,1] true"}, Crossing{"[]", "[] true"},
                      Crossing{"[[1, [2, [3]]], {k: [4, {m: []}]}]",
                               R"([[1,[2,[3]]],{"k":[4,{"m":[]}]}] true)"},
                      Crossing{R"([function () {}, "t", null, undefined, true, 1.5, -7])",
                               R"([null,"t",null,null,true,1.5,-7] true)"},
                      Crossing{"new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 678))",
                               R"("2024-01-02T03:04:05.678Z" false)"},
                      Crossing{"{d: new Date(0), when: [new Date(NaN)]}",
                               R"({"d":"1970-01-01T00:00:00.000Z","when":[null]} false)"},
                      Crossing{"/a+b/gi", R"("/a+b/gi" false)"},
                      Crossing{"{0: 3, 1: 2, length: 2}", R"({"0":3,"1":2,"length":2} false)"}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });

TEST_F(PageTest, OneTextReferencedManyTimesCountsEachTimeAndTheHostGrowsNoMoreThanTheBound)
{
    auto host = startHost();
    ASSERT_EQ(
        run(*host,
            R"(var s = "x".repeat(4194304), a = []; for (var i = 0; i < 64; i++) a.push(s); console.log("made"))"),
        "made");
    EXPECT_EQ(resultOf(run(*host, R"(attempt("getData", [{childid: 101, pad: a.slice(0, 3)}]))")),
              R"({"size":3})");
    // The bound is 16 Mi characters in all, keys included: "childid", "pad" and "q" take 11.
    ASSERT_EQ(run(*host, R"(var t = "y".repeat(4194301); console.log("made"))"), "made");
    EXPECT_EQ(
        resultOf(run(*host, R"(attempt("getData", [{childid: 101, pad: [t, t, t, t], q: "y"}]))")),
        R"({"size":3})");
    EXPECT_EQ(
        errorOf(run(*host, R"(attempt("getData", [{childid: 101, pad: [t, t, t, t], q: "yy"}]))")),
        "the arguments hold too much text in all");
    host->send(QStringLiteral("trim"));
    ASSERT_FALSE(host->waitForEvent(QStringLiteral("trim")).isEmpty());
    ASSERT_TRUE(resetPeak(host->pid()));
    const qint64 before = statusKiB(host->pid(), "VmRSS:");
    EXPECT_EQ(errorOf(run(*host, R"(attempt("getData", [{childid: 101, pad: a}]))")),
              "the arguments hold too much text in all");
    const qint64 peak = statusKiB(host->pid(), "VmHWM:");
    ASSERT_GT(before, 0);
    // The bound's 32 MiB of text, and some room for what the call's own work takes.
    EXPECT_LE(peak - before, 48 * 1024) << "from " << before << " KiB to " << peak << " KiB";
    EXPECT_TRUE(host->quit());
}

TEST_F(PageTest, AGetterThatThrowsMakesTheCallThrowWhatItThrew)
{
    auto host = startHost();
    const QString probe =
        R"(try { orrery.getData(%1); console.log("no throw"); } catch (e) { console.log((e === thrown) + " " + e); })";
    run(*host, R"(var thrown = new Error("boom"); console.log("ready"))");
    EXPECT_EQ(run(*host, probe.arg(R"({get childid() { throw thrown; }})")), "true Error: boom");
    EXPECT_EQ(run(*host, probe.arg(R"({childid: 5, deeper: {get x() { throw thrown; }}})")),
              "true Error: boom");
    EXPECT_EQ(
        run(*host,
            probe.arg(
                R"({childid: 5, a: Object.defineProperty([1], 0, {get: function () { throw thrown; }})})")),
        "true Error: boom");
    run(*host, R"(thrown = 42; console.log("ready"))");
    EXPECT_EQ(run(*host, probe.arg(R"({get childid() { throw thrown; }})")), "true 42");
    // A getter that answers is read like any member.
    EXPECT_EQ(resultOf(run(*host, R"(attempt("getData", [{get childid() { return 5; }}]))")),
              R"({"size":3})");
    EXPECT_TRUE(host->events(QStringLiteral("pageError")).isEmpty());
    EXPECT_TRUE(host->quit());
}

TEST_F(PageTest, ArgumentsNestUpTo32LevelsOfObjectsOrArrays)
{
    auto host = startHost();
    ASSERT_EQ(run(*host, QLatin1String(kDeep)), "ready");
    EXPECT_EQ(resultOf(run(*host, R"(attempt("getData", [deep(32)]))")), R"({"size":3})");
    EXPECT_EQ(errorOf(run(*host, R"(attempt("getData", [deep(33)]))")),
              "an argument nests too deeply");
    // The object around the array is the first level.
    EXPECT_EQ(resultOf(run(*host, R"(attempt("getData", [{childid: 5, a: deepArray(31)}]))")),
              R"({"size":3})");
    EXPECT_EQ(errorOf(run(*host, R"(attempt("getData", [{childid: 5, a: deepArray(32)}]))")),
              "an argument nests too deeply");
    EXPECT_TRUE(host->quit());
}
