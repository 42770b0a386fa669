// Subscriptions from pages: each subscribing call's callback gets every change of its module or
// group, with the data of that moment, as compact JSON text; closed pages and a module that is
// shutting down get none.
#include "PageTestSupport.h"

using namespace pages;

namespace {

// The page's addWatch callback text for data values of one "size".
QString watchText(qint64 size)
{
    return QStringLiteral(R"({"code":true,"errormsg":"","result":"{\"size\":%1}"})").arg(size);
}

class PageWatchTest : public PageTest
{
protected:
    // Waits until a page printed this line after the tag.
    bool waitForLine(HostProcess &host, const QString &tag, const QString &line,
                     int timeoutMs = 15000)
    {
        return kpallex::test::waitUntil(
            [&] {
                host.waitForEvent(QStringLiteral("page"), -1, INT_MAX, 50);
                return linesOf(host, tag).contains(line);
            },
            timeoutMs);
    }

    // The callbacks of changes: without the one a registration may bring of the data the
    // module held already (version 3).
    static QStringList changesOf(const HostProcess &host, const QString &tag,
                                 const QString &initial = watchText(3))
    {
        QStringList lines = linesOf(host, tag);
        lines.removeAll(initial);
        return lines;
    }
};

} // namespace

TEST_F(PageWatchTest, AWatchAnswersTheDataAndThenEveryChangeAsItIsThen)
{
    auto host = startHost();
    const QJsonObject answer =
        parsed(run(*host, R"(attempt("addWatch", [{childid: 5}, report("w")]))"));
    EXPECT_EQ(answer.value("answer").toObject().value("result").toString(), R"({"size":3})");
    for (qint64 version = 4; version <= 6; ++version) {
        publishAndPush(*host, version);
        ASSERT_TRUE(waitForLine(*host, "w", watchText(version))) << "version " << version;
    }
    // The data text is a string inside the JSON, its quotes escaped.
    EXPECT_EQ(changesOf(*host, "w"), (QStringList{watchText(4), watchText(5), watchText(6)}));
    EXPECT_TRUE(host->quit());
}

TEST_F(PageWatchTest, TwoWatchesOfOneModuleGiveTwoCallbacksPerChange)
{
    auto host = startHost();
    run(*host, R"(attempt("addWatch", [{childid: 5}, report("one")]))");
    run(*host, R"(attempt("addWatch", [{childid: 5}, report("two")]))");
    for (qint64 version = 4; version <= 5; ++version) {
        publishAndPush(*host, version);
        ASSERT_TRUE(waitForLine(*host, "one", watchText(version)));
        ASSERT_TRUE(waitForLine(*host, "two", watchText(version)));
    }
    EXPECT_EQ(changesOf(*host, "one"), (QStringList{watchText(4), watchText(5)}));
    EXPECT_EQ(changesOf(*host, "two"), (QStringList{watchText(4), watchText(5)}));
    EXPECT_TRUE(host->quit());
}

TEST_F(PageWatchTest, AWatchWithAProjectIdThatIsNoNumberFollowsTheDefaultProject)
{
    auto host = startHost();
    run(*host, R"(attempt("addWatch", [{childid: 5, projectid: "abc"}, report("w")]))");
    publishAndPush(*host, 4);
    ASSERT_TRUE(waitForLine(*host, "w", watchText(4)));
    EXPECT_EQ(changesOf(*host, "w"), QStringList{watchText(4)});
    EXPECT_TRUE(host->quit());
}

TEST_F(PageWatchTest, AGroupSubscriptionGetsItsFirstModuleAndNothingOnceTheGroupHasNone)
{
    auto host = startHost();
    const QJsonObject answer = parsed(run(
        *host,
        R"(attempt("subscribeMostApplicableDataUnderModuleGroup", [{projectID: 60, moduleGroupID: 20}, report("g")]))"));
    EXPECT_EQ(answer.value("answer").toString(), "undefined") << "the data come by callback only";
    run(*host,
        R"(attempt("subscribeMostApplicableDataUnderModuleGroup", [{projectID: 60, moduleGroupID: 30}, report("h")]))");
    const QString group4 = R"({"code":true,"error_msg":"","result":"{\"size\":4}"})";
    publishAndPush(*host, 4);
    ASSERT_TRUE(waitForLine(*host, "g", group4));
    ASSERT_TRUE(waitForLine(*host, "h", group4));
    // Version 5 leaves group 30 without modules.
    publishAndPush(*host, 5);
    ASSERT_TRUE(waitForLine(*host, "h", R"({"code":true,"error_msg":"","result":""})"));
    EXPECT_TRUE(host->quit());
}

TEST_F(PageWatchTest, ACallbackOfAClosedPageIsDroppedAndOtherPagesGetTheirs)
{
    auto host = startHost({"a", "b"});
    run(*host, R"(attempt("addWatch", [{childid: 5}, report("a")]))", "a");
    run(*host, R"(attempt("addWatch", [{childid: 5}, report("b")]))", "b");
    host->send(QStringLiteral("page-close a"));
    publishAndPush(*host, 4);
    ASSERT_TRUE(waitForLine(*host, "b", watchText(4)));
    // A page of the same name is a new page: the old callbacks do not reach it.
    host->send(QStringLiteral("page a ") + m_helpers);
    publishAndPush(*host, 5);
    ASSERT_TRUE(waitForLine(*host, "b", watchText(5)));
    EXPECT_TRUE(changesOf(*host, "a").isEmpty());
    EXPECT_TRUE(host->events(QStringLiteral("pageError")).isEmpty());
    EXPECT_TRUE(host->quit());
}

TEST_F(PageWatchTest, NoCallbackComesOnceTheModuleHasShutDown)
{
    auto host = startHost({"p"}, {QStringLiteral("--timestamps")});
    run(*host, R"(attempt("addWatch", [{childid: 5}, report("w")]))");
    // The new version is on its way while the module shuts down: the process ends cleanly,
    // and a callback, if one came, came before the module was gone.
    publishAndPush(*host, 4);
    ASSERT_TRUE(host->quit());
    const QList<QJsonObject> quits = host->events(QStringLiteral("quit"));
    ASSERT_EQ(quits.size(), 1);
    for (const QJsonObject &event : host->events(QStringLiteral("page")))
        EXPECT_LE(event.value("time").toDouble(), quits.first().value("time").toDouble());
}

TEST_F(PageWatchTest, ACallbackComesWithin100MsOfTheHostsOwnNotice)
{
    auto host = startHost({"p"}, {QStringLiteral("--timestamps")});
    // The host's own receiver of module 5, told when the new data are in the process.
    host->send(QStringLiteral("watch 60 5"));
    run(*host, R"(attempt("addWatch", [{childid: 5}, report("w")]))");
    for (qint64 version = 4; version <= 6; ++version) {
        publishAndPush(*host, version);
        ASSERT_TRUE(waitForLine(*host, "w", watchText(version)));
        qint64 noticed = -1;
        for (const QJsonObject &event : host->events(QStringLiteral("notify"))) {
            if (event.value("data").toObject().value("size").toInt() == version)
                noticed = qint64(event.value("time").toDouble());
        }
        qint64 called = -1;
        for (const QJsonObject &event : host->events(QStringLiteral("page"))) {
            if (event.value("text").toString() == "w " + watchText(version))
                called = qint64(event.value("time").toDouble());
        }
        ASSERT_GE(noticed, 0) << "version " << version;
        EXPECT_LE(called - noticed, 100) << "version " << version;
    }
    EXPECT_TRUE(host->quit());
}
