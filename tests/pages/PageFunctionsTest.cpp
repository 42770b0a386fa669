// Functions that pages hand to the host: each stays bound to the page that made it, lives while
// a listener, a watch or a call under way holds it, and counts against its own page's limits
// only, as do listeners.
#include "PageTestSupport.h"

using namespace pages;

namespace {

class PageFunctionsTest : public PageTest
{
protected:
    // Opens a page from a file of its own, as a person's page is opened.
    void openFile(HostProcess &host, const QString &name, const QByteArray &code)
    {
        const QString path = m_files.filePath(name + QStringLiteral(".js"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(code);
        file.close();
        host.send(QStringLiteral("page %1 %2").arg(name, path));
    }

    // The console texts printed so far, of every page.
    static QStringList texts(const HostProcess &host)
    {
        QStringList printed;
        for (const QJsonObject &event : host.events(QStringLiteral("page")))
            printed << event.value(QStringLiteral("text")).toString();
        return printed;
    }
};

} // namespace

TEST_F(PageFunctionsTest, AFunctionSentToAnotherPageArrivesAsNullNeverAsOneOfThatPagesOwn)
{
    auto host = startHost({});
    // p2 holds a function of its own under the first handle it gave out; p1 sends its first.
    openFile(
        *host, "p2",
        R"(orrery.addWatch({childid: 4242}, function secret() { console.log("secret ran"); });)"
        R"( orrery.addEventListener("x", function (f) { console.log("got " + f); f(); });)"
        R"( console.log("p2 ready");)");
    ASSERT_EQ(pageText(*host, 1), "p2 ready");
    openFile(*host, "p1",
             R"(orrery.dispatchEvent("x", true, function gift() { console.log("gift"); });)"
             R"( console.log("p1 sent");)");
    ASSERT_EQ(pageText(*host, 3), "p1 sent");
    EXPECT_EQ(texts(*host), (QStringList{"p2 ready", "got null", "p1 sent"}));
    const QJsonObject error = host->waitForEvent(QStringLiteral("pageError"));
    EXPECT_EQ(error.value("page").toString(), "p2");
    EXPECT_TRUE(error.value("text").toString().startsWith("TypeError"))
        << error.value("text").toString().toStdString();
    EXPECT_TRUE(host->quit());
}

TEST_F(PageFunctionsTest, AFunctionSentWithinItsOwnPageArrivesAsItself)
{
    auto host = startHost({"p1", "p2"});
    run(*host,
        R"(orrery.addEventListener("x", function (f, box) { console.log("p1 got " + (f === gift) + " " + (box.f === gift)); f(); }); var gift = function () { console.log("gift ran"); }; console.log("set"))",
        "p1");
    run(*host,
        R"(orrery.addEventListener("x", function (f, box) { console.log("p2 got " + f + " " + box.f); }); console.log("set"))",
        "p2");
    EXPECT_EQ(runUntil(*host,
                       R"(orrery.dispatchEvent("x", true, gift, {f: gift}); console.log("sent"))",
                       "p1"),
              (QStringList{"p1 got true true", "gift ran", "p2 got null null", "sent"}));
    EXPECT_TRUE(host->events(QStringLiteral("pageError")).isEmpty());
    EXPECT_TRUE(host->quit());
}

TEST_F(PageFunctionsTest, FunctionsNothingHoldsAnyMoreAreReleasedAndNoLongerCount)
{
    auto host = startHost();
    // 10,000 functions in the page's life, none of them held afterwards: by listeners added
    // and removed, and by calls that carried them.
    EXPECT_EQ(
        run(*host,
            R"(for (var i = 0; i < 10000; i++) { var f = function () {}; orrery.addEventListener("c", f); orrery.removeEventListener("c", f); })"
            R"( for (var i = 0; i < 10000; i++) orrery.getData({childid: 5, f: function () {}});)"
            R"( for (var i = 0; i < 10000; i++) orrery.dispatchEvent("nobody", true, function () {});)"
            R"( attempt("addEventListener", ["c", function () {}]))"),
        R"({"answer":"undefined"})");
    EXPECT_EQ(parsed(run(*host, R"(attempt("getData", [{childid: 5, f: function () {}}]))"))
                  .value("answer")
                  .toObject()
                  .value("result")
                  .toString(),
              R"({"size":3})");
    EXPECT_TRUE(host->events(QStringLiteral("pageError")).isEmpty());
    EXPECT_TRUE(host->quit());
}

TEST_F(PageFunctionsTest, TheFunctionLimitCountsTheFunctionsHeldNow)
{
    auto host = startHost({"a", "b"});
    // One listener holds the first of 10,000 functions, a watch the last.
    ASSERT_EQ(
        run(*host,
            R"(var fs = []; for (var i = 0; i < 9999; i++) { fs.push(function () {}); orrery.addEventListener("e" + (i % 7), fs[i]); })"
            R"( attempt("addWatch", [{childid: 5}, function () {}]))",
            "a")
            .left(10),
        R"({"answer":)");
    EXPECT_EQ(errorOf(run(*host, R"(attempt("getData", [{childid: 5, f: function () {}}]))", "a")),
              "too many functions passed from one page");
    EXPECT_EQ(errorOf(run(*host, R"(attempt("addEventListener", ["e", function () {}]))", "a")),
              "too many functions passed from one page");
    // A function held already may be passed again; another page has a limit of its own.
    EXPECT_EQ(run(*host, R"(attempt("getData", [{childid: 5, f: fs[3]}]))", "a").left(10),
              R"({"answer":)");
    EXPECT_EQ(run(*host, R"(attempt("getData", [{childid: 5, f: function () {}}]))", "b").left(10),
              R"({"answer":)");
    // Removing one listener frees its function's place.
    EXPECT_EQ(
        run(*host,
            R"(orrery.removeEventListener("e3", fs[3]); attempt("getData", [{childid: 5, f: function () {}}]))",
            "a")
            .left(10),
        R"({"answer":)");
    EXPECT_TRUE(host->quit());
}

TEST_F(PageFunctionsTest, TheListenerLimitIsPerPage)
{
    auto host = startHost({"a", "b"});
    // One function on 10,000 names: 10,000 listeners of page a.
    run(*host,
        R"(var f = function () { console.log("a heard"); }; for (var i = 0; i < 10000; i++) orrery.addEventListener("e" + i, f); console.log("added"))",
        "a");
    EXPECT_EQ(errorOf(run(*host, R"(attempt("addEventListener", ["one more", f]))", "a")),
              "too many event listeners");
    EXPECT_EQ(run(*host, R"(attempt("addEventListener", ["e0", f]))", "a"),
              R"({"answer":"undefined"})")
        << "a listener the page has already is no new one";
    EXPECT_EQ(
        run(*host,
            R"(orrery.addEventListener("e0", function () { console.log("b heard"); }); attempt("addEventListener", ["e1", function () {}]))",
            "b"),
        R"({"answer":"undefined"})");
    EXPECT_EQ(runUntil(*host, R"(orrery.dispatchEvent("e0"); console.log("sent"))", "b"),
              (QStringList{"a heard", "b heard", "sent"}));
    // When page a drops some, it may add again.
    EXPECT_EQ(
        run(*host,
            R"(orrery.removeEventListener("e5"); attempt("addEventListener", ["one more", f]))",
            "a"),
        R"({"answer":"undefined"})");
    EXPECT_TRUE(host->quit());
}
