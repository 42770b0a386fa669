// Events between the pages of one host: a listener added in one page is reached from another,
// with the sender's page as `this.source` unless it sends from outside; the names with
// listeners; removal, by callback or all of a name, and with the page that closes.
#include "PageTestSupport.h"

using namespace pages;

namespace {

// Page a listens to "ping" with two listeners; b sends.
constexpr char kListen[] =
    R"(var first = function (x, y) { console.log("first " + x + " " + y + " from " + this.source); };)"
    R"( var second = function (x) { console.log("second " + x); };)"
    R"( orrery.addEventListener("ping", first); orrery.addEventListener("ping", second);)"
    R"( orrery.addEventListener("other", second); console.log("listening"))";

class PageEventsTest : public PageTest
{
protected:
    // Sends from page b and returns what the pages printed for it (b prints "sent" last).
    QStringList send(HostProcess &host, const QString &args)
    {
        return runUntil(host,
                        QStringLiteral("orrery.dispatchEvent(%1); console.log(\"sent\")").arg(args),
                        QStringLiteral("b"));
    }
};

} // namespace

TEST_F(PageEventsTest, AListenerOfOnePageIsReachedFromAnother)
{
    auto host = startHost({"a", "b"});
    ASSERT_EQ(run(*host, QLatin1String(kListen), "a"), "listening");
    // Page b is page 2: it is the source unless it says the event comes from outside.
    EXPECT_EQ(send(*host, R"("ping", true, 1, "x")"),
              (QStringList{"first 1 x from 2", "second 1", "sent"}));
    EXPECT_EQ(send(*host, R"("ping")"),
              (QStringList{"first undefined undefined from 2", "second undefined", "sent"}));
    EXPECT_EQ(
        send(*host, R"("ping", false, {k: [1, 2]}, null)"),
        (QStringList{"first [object Object] null from -1", "second [object Object]", "sent"}));
    EXPECT_EQ(send(*host, R"("ping", "text", 3)"),
              (QStringList{"first 3 undefined from 2", "second 3", "sent"}))
        << "a value that is no boolean counts as true";
    EXPECT_EQ(send(*host, R"("nobody", true, 1)"), QStringList{"sent"});
    EXPECT_EQ(run(*host, R"(console.log(JSON.stringify(orrery.getAllEventInfo())))", "b"),
              R"(["other","ping"])");
    EXPECT_TRUE(host->quit());
}

TEST_F(PageEventsTest, RemovalDropsOneCallbackOrAllOfAName)
{
    auto host = startHost({"a", "b"});
    ASSERT_EQ(run(*host, QLatin1String(kListen), "a"), "listening");
    run(*host, R"(orrery.removeEventListener("ping", first); console.log("removed"))", "a");
    EXPECT_EQ(send(*host, R"("ping", true, 1)"), (QStringList{"second 1", "sent"}));
    // Another page's removal takes nothing of page a.
    run(*host, R"(orrery.removeEventListener("ping"); console.log("removed"))", "b");
    EXPECT_EQ(send(*host, R"("ping", true, 2)"), (QStringList{"second 2", "sent"}));
    run(*host, R"(orrery.removeEventListener("ping"); console.log("removed"))", "a");
    EXPECT_EQ(send(*host, R"("ping", true, 3)"), QStringList{"sent"});
    EXPECT_EQ(run(*host, R"(console.log(JSON.stringify(orrery.getAllEventInfo())))", "b"),
              R"(["other"])");
    EXPECT_TRUE(host->quit());
}

TEST_F(PageEventsTest, APageThatClosesTakesItsListenersAlong)
{
    auto host = startHost({"a", "b"});
    ASSERT_EQ(run(*host, QLatin1String(kListen), "a"), "listening");
    host->send(QStringLiteral("page-close a"));
    EXPECT_EQ(send(*host, R"("ping", true, 1)"), QStringList{"sent"});
    EXPECT_EQ(run(*host, R"(console.log(JSON.stringify(orrery.getAllEventInfo())))", "b"), "[]");
    EXPECT_TRUE(host->quit());
}

TEST_F(PageEventsTest, BadListenersAndRunawayEventsAreRefused)
{
    auto host = startHost({"a", "b"});
    EXPECT_EQ(parsed(run(*host, R"(attempt("addEventListener", ["ping", 5]))", "a"))
                  .value("error")
                  .toString(),
              "the callback is not a function");
    EXPECT_EQ(parsed(run(*host, R"(attempt("addEventListener", ["ping"]))", "a"))
                  .value("error")
                  .toString()
                  .isEmpty(),
              false);
    // A listener that sends its own event again stops at the engine's bound.
    run(*host,
        R"(var n = 0; orrery.addEventListener("loop", function () { ++n; orrery.dispatchEvent("loop"); }); console.log("set"))",
        "a");
    EXPECT_EQ(send(*host, R"("loop")"), QStringList{"sent"});
    EXPECT_EQ(run(*host, "console.log(n)", "a"), "16");
    EXPECT_TRUE(host->events(QStringLiteral("pageError")).isEmpty());
    EXPECT_TRUE(host->quit());
}
