// The worker core at its boundary: what it hands to the replies it holds, how it routes the
// network component's callbacks, its poll timer, its intake of pushed messages and its end.
#include "CoreFakes.h"

#include "engine/KPallexMessageGenerator.h"
#include "foundation/KPallexUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The interval is a parameter so that a test can tell two items of the same project apart.
KPallexItem item(qint64 projectId, qint64 interval = 3600)
{
    KPallexItem made(projectId, interval, "skv", "skvTest", "responseKey", "responseKeyT",
                     "fileKey", "iv", "application/x-protobuf");
    return made;
}

// The manager's signals with the manager's own signatures, connected the way the manager
// connects them (by signature text for the first group, by member pointer for the rest).
class ManagerSignals : public QObject
{
    Q_OBJECT
public:
    explicit ManagerSignals(KPallexCore *core)
    {
        // Connections by text are matched at run time: if a slot's signature changes, this still
        // compiles but the connection fails, and the tests that emit the signal find no call. Qt
        // normalizes signatures, so the const references declared below match the plain types
        // written here.
        connect(this, SIGNAL(addRequestOnThread(KPallexItem)), core,
                SLOT(addRequestOnThread(KPallexItem)));
        connect(this, SIGNAL(startRequestOnThread(qint64)), core,
                SLOT(startRequestOnThread(qint64)));
        connect(this, SIGNAL(addWatchOnThread(qint64, qint64, QPointer<QObject>, QString)), core,
                SLOT(addWatchOnThread(qint64, qint64, QPointer<QObject>, QString)));
        connect(this, SIGNAL(removeWatchOnThread(qint64, qint64, QPointer<QObject>, QString)), core,
                SLOT(removeWatchOnThread(qint64, qint64, QPointer<QObject>, QString)));
        connect(this, SIGNAL(addFilterOnThread(qint64, QString, QVariant)), core,
                SLOT(addFilterOnThread(qint64, QString, QVariant)));
        connect(this, SIGNAL(removeFilterOnThread(qint64, QString)), core,
                SLOT(removeFilterOnThread(qint64, QString)));
        connect(this, SIGNAL(initFiltersOnThread(qint64, QVariantMap)), core,
                SLOT(initFiltersOnThread(qint64, QVariantMap)));
        // Connections by member pointer are checked by the compiler, so a changed parameter shows
        // up at build time.
        connect(this, &ManagerSignals::messageReceived, core, &KPallexCore::onMessageReceived);
        connect(this, &ManagerSignals::messagelistReceived, core,
                &KPallexCore::onMessageListReceived);
        connect(this, &ManagerSignals::accountChangedRequestOnThread, core,
                &KPallexCore::onAccountChangedRequestOnThread);
    }

signals:
    void addRequestOnThread(const KPallexItem &item);
    void startRequestOnThread(qint64 projectId);
    void accountChangedRequestOnThread(qint64 projectId);
    void addWatchOnThread(qint64 projectId, qint64 moduleId, const QPointer<QObject> &receiver,
                          const QString &slot);
    void removeWatchOnThread(qint64 projectId, qint64 moduleId, const QPointer<QObject> &receiver,
                             const QString &slot);
    void initFiltersOnThread(qint64 projectId, const QVariantMap &filters);
    void addFilterOnThread(qint64 projectId, const QString &key, const QVariant &value);
    void removeFilterOnThread(qint64 projectId, const QString &key);
    void messageReceived(const RawMessage &message);
    void messagelistReceived(const KPallexMessageList &messages);
};

// Core and signals live on the test's thread, so an emit runs the slot before it returns and
// results can be checked on the next line, without an event loop.
class KPallexCoreTest : public ::testing::Test
{
protected:
    void addProjects(std::initializer_list<qint64> ids)
    {
        for (qint64 id : ids)
            emit manager.addRequestOnThread(item(id));
    }

    QStringList replyCalls(const QString &prefix = QString())
    {
        // Keeps entries that start with a project id, such as "60.start", and leaves out the
        // "network." ones. The prefix becomes part of a regular expression: "get" matches getData
        // as well as getTranslation.
        QStringList calls = log.calls().filter(QRegExp("^\\d+\\."));
        return prefix.isEmpty() ? calls : calls.filter(QRegExp("^\\d+\\." + prefix));
    }

    // Declared before the core and so destroyed after it; the fakes write their last entries while
    // the core is being destroyed.
    CallLog log;
    std::unique_ptr<TestCore> core = std::make_unique<TestCore>(&log);
    ManagerSignals manager{core.get()};
};

// The second item for project 60 differs in its interval, 120 instead of 900. It must neither
// create a reply nor replace the item of the first.
TEST_F(KPallexCoreTest, CreatesOneReplyPerProjectAndKeepsTheFirstItem)
{
    emit manager.addRequestOnThread(item(60, 900));
    emit manager.addRequestOnThread(item(60, 120));
    emit manager.addRequestOnThread(item(128));

    ASSERT_EQ(core->replies.size(), 2);
    EXPECT_EQ(core->findReply(60), core->replies[0]);
    EXPECT_EQ(core->replies[0]->item().interval(), 900);
    EXPECT_EQ(core->findReply(128), core->replies[1]);
    EXPECT_EQ(core->findReply(5), nullptr);
}

// Zero and negative ids are refused before the factory is asked, so not even an unused reply is
// made.
TEST_F(KPallexCoreTest, NeverCreatesAReplyForAnInvalidItem)
{
    emit manager.addRequestOnThread(item(0));
    emit manager.addRequestOnThread(item(-3));
    EXPECT_TRUE(core->replies.isEmpty());
    EXPECT_EQ(core->findReply(0), nullptr);
}

TEST_F(KPallexCoreTest, ObtainsTheNetworkOnceAndRegistersItself)
{
    addProjects({60, 128});
    EXPECT_EQ(core->networkLoads, 1);
    ASSERT_NE(core->network, nullptr);
    EXPECT_EQ(core->network->readyReadContext, core.get());
    EXPECT_EQ(core->network->finishedContext, core.get());
    // The order counts as well: both callbacks are registered before the key and the version are
    // set. The exact list also shows that the second project does not set up the manager again.
    EXPECT_EQ(log.callsStartingWith("network."),
              QStringList({"network.setReadyReadCallback", "network.setFinishedCallback",
                           "network.setProductKey kpallex",
                           "network.setModuleVersion " + KPallexUtils::moduleVersion()}));
    EXPECT_TRUE(core->replies[0]->hasNetwork);
}

TEST(KPallexCoreWithoutNetwork, CreatesRepliesWithAnEmptyNetworkReference)
{
    CallLog log;
    TestCore core(&log, false);
    ManagerSignals manager(&core);
    emit manager.addRequestOnThread(item(60));
    emit manager.addRequestOnThread(item(128));
    // The first attempt delivered no manager and the second project does not try again: one failed
    // load holds for the life of the core.
    EXPECT_EQ(core.networkLoads, 1);
    ASSERT_EQ(core.replies.size(), 2);
    EXPECT_FALSE(core.replies[0]->hasNetwork);
}

// The project is taken from the request's "projectId" property. The cases cover ids stored as
// qint64 and as int, and ids that lead nowhere: absent, unknown, negative and zero.
TEST_F(KPallexCoreTest, RoutesNetworkCallbacksByProjectIdProperty)
{
    addProjects({60, 128});
    struct Case
    {
        const char *name;
        QVariantMap properties;
        QString routedTo;
    } cases[] = {
        {"project 60", {{"projectId", qint64(60)}}, "60"},
        {"project 128 with other properties", {{"projectId", 128}, {"md5", "x"}}, "128"},
        {"no property", {{"md5", "x"}}, ""},
        {"project without reply", {{"projectId", qint64(7)}}, ""},
        {"negative id", {{"projectId", qint64(-60)}}, ""},
        {"id 0", {{"projectId", qint64(0)}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log grows over all cases, so each one looks only at the entries added after this
        // point.
        const int before = replyCalls().size();
        FakeReplyOfNetwork reply(c.properties);
        // Calls what the core registered, just as the network component would. The reply lives on
        // the stack, so it must not be kept after the calls.
        core->network->readyRead(&reply);
        core->network->finished(&reply);
        const QStringList calls = replyCalls().mid(before);
        if (c.routedTo.isEmpty())
            EXPECT_TRUE(calls.isEmpty()) << calls.join(' ').toStdString();
        else
            EXPECT_EQ(calls, QStringList({c.routedTo + ".onNetworkReadyRead",
                                          c.routedTo + ".onNetworkFinished"}));
    }
    // A null reply must be ignored without a crash. The total stays at 4: two routed cases with
    // two callbacks each.
    core->network->finished(nullptr);
    EXPECT_EQ(replyCalls("onNetwork").size(), 4);
}

TEST_F(KPallexCoreTest, PassesManagerCallsToTheProjectsReply)
{
    addProjects({60, 128});
    QObject receiver;
    // A receiver that was deleted between the host's call and its arrival on the worker: the
    // QPointer is null by the time the core sees it.
    auto *gone = new QObject;
    QPointer<QObject> goneReceiver(gone);
    delete gone;

    emit manager.startRequestOnThread(128);
    emit manager.initFiltersOnThread(60, {{"cid", "1"}, {"hdid", "2"}});
    emit manager.addFilterOnThread(60, "user_id", 42);
    emit manager.removeFilterOnThread(60, "user_id");
    // The leading 1 is what the SLOT() macro puts before a signature.
    emit manager.addWatchOnThread(60, 5, &receiver, "1onUpdated(qint64,qint64)");
    emit manager.addWatchOnThread(60, 6, goneReceiver, "1onUpdated(qint64,qint64)");
    emit manager.removeWatchOnThread(60, 6, goneReceiver, "1onUpdated(qint64,qint64)");
    emit manager.accountChangedRequestOnThread(128);
    // Projects without a reply: nothing reaches anyone.
    for (qint64 missing : {5, 0}) {
        emit manager.startRequestOnThread(missing);
        emit manager.initFiltersOnThread(missing, {{"cid", "1"}});
        emit manager.addFilterOnThread(missing, "k", "v");
        emit manager.removeFilterOnThread(missing, "k");
        emit manager.addWatchOnThread(missing, 1, &receiver, "1x()");
        emit manager.accountChangedRequestOnThread(missing);
    }

    // Of the two watches only the one with a living receiver arrives; module 6, whose receiver is
    // gone, is left out. Its removal is still passed on, so a reply can drop a watch after the
    // receiver has died. The exact list also proves that the calls for projects 5 and 0 reached
    // nobody.
    EXPECT_EQ(replyCalls(), QStringList({"128.start", "60.initFilters cid,hdid",
                                         "60.addFilter user_id=42", "60.removeFilter user_id",
                                         "60.addWatch 5 alive 1onUpdated(qint64,qint64)",
                                         "60.removeWatch 6 gone 1onUpdated(qint64,qint64)",
                                         "128.handleAccountChangedRequest"}));
}

TEST_F(KPallexCoreTest, AnswersHostLookUpsFromTheReplyOrEmpty)
{
    addProjects({60});
    EXPECT_EQ(core->getTranslation(60, "k", "default"), "translated k");
    // The fake would answer "translated k", so getting the default back shows that no reply was
    // asked.
    EXPECT_EQ(core->getTranslation(128, "k", "default"), "default");
    EXPECT_EQ(core->getTranslations(60, "k"), QVariantMap({{"en_US", "k"}}));
    EXPECT_TRUE(core->getTranslations(128, "k").isEmpty());
    EXPECT_TRUE(core->getData(128, 1).isNull());
    EXPECT_TRUE(core->getDataEx(128, 1).isNull());
    // These results are null like the ones above, so it is the log entries checked below that tell
    // a reply without data from a missing reply.
    core->getData(60, 11);
    core->getDataEx(60, 12);
    EXPECT_EQ(replyCalls("get"), QStringList({"60.getTranslation k", "60.getTranslations k",
                                              "60.getData 11", "60.getDataEx 12"}));
}

TEST_F(KPallexCoreTest, StartsThePollTimerOnceWithTheFirstCompletion)
{
    addProjects({60});
    QList<qint64> initFinished;
    QObject::connect(core.get(), &KPallexCore::initFinished,
                     [&](qint64 projectId) { initFinished << projectId; });
    // The timer does not exist before a run has finished; adding a project is not enough.
    EXPECT_EQ(core->pollTimer(), nullptr);

    // A run that ends with false still starts the timer but does not announce the project;
    // initFinished comes with the true below.
    core->replies[0]->finished(60, false);
    const QTimer *timer = core->pollTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 600 * 1000);
    EXPECT_TRUE(initFinished.isEmpty());

    const int remaining = timer->remainingTime();
    core->replies[0]->finished(60, true);
    EXPECT_EQ(core->pollTimer(), timer);
    // A restart would set the remaining time back to the full 600000 ms, so a value no higher than
    // before, on the same timer object, shows that the second completion left it running.
    EXPECT_LE(timer->remainingTime(), remaining);
    EXPECT_EQ(initFinished, QList<qint64>({60}));
}

TEST(KPallexCorePollTimer, KeepsItsIntervalWithinOneSecondAndTheTimersRange)
{
    const struct
    {
        int seconds;
        // Intervals below one second are raised to 1000 ms. At the other end, 3000000 s would be
        // 3000000000 ms, more than the 2147483647 a QTimer interval can hold, so it is cut to the
        // largest whole second, 2147483 s.
        int expectedMs;
    } cases[] = {{0, 1000}, {-5, 1000}, {1, 1000}, {3000000, 2147483000}};
    for (const auto &c : cases) {
        CallLog log;
        TestCore core(&log, true, c.seconds);
        // Called directly and with no project added: starting the timer does not depend on a reply
        // being there.
        core.onFinished(60, false);
        ASSERT_NE(core.pollTimer(), nullptr);
        EXPECT_EQ(core.pollTimer()->interval(), c.expectedMs) << c.seconds;
        EXPECT_TRUE(core.pollTimer()->isActive()) << c.seconds;
    }
}

// The projects are added as 128, 5, 60, so neither the order of insertion nor its reverse would
// pass for ascending order.
TEST(KPallexCorePollTimer, NotifiesEveryProjectInAscendingOrder)
{
    CallLog log;
    TestCore core(&log, true, 1);
    ManagerSignals manager(&core);
    for (qint64 id : {128, 5, 60})
        emit manager.addRequestOnThread(item(id));
    core.replies[0]->finished(128, true);

    QElapsedTimer waited;
    waited.start();
    // The timer needs a running event loop. Each turn waits at most 50 ms, and the 5 s limit keeps
    // a timer that does not fire from hanging the test.
    while (log.callsStartingWith("60.notifyAll").isEmpty() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const QStringList notified = log.calls().filter("notifyAll");
    // More than one round may have run by now, so at least three entries are asked for and only
    // the first three compared.
    ASSERT_GE(notified.size(), 3);
    EXPECT_EQ(notified.mid(0, 3), QStringList({"5.notifyAll", "60.notifyAll", "128.notifyAll"}));
}

TEST_F(KPallexCoreTest, PassesOnTheRepliesCacheSignal)
{
    addProjects({60});
    QStringList loaded;
    QObject::connect(core.get(), &KPallexCore::projectCacheLoaded,
                     [&](int projectId, bool hasData) {
                         loaded << QStringLiteral("%1 %2").arg(projectId).arg(hasData);
                     });
    // Emitted on the reply, received from the core: the core has to connect each reply's signal to
    // its own when it creates the reply. A bool prints as 1 or 0.
    emit core->replies[0]->projectCacheLoaded(60, true);
    EXPECT_EQ(loaded, QStringList({"60 1"}));
}

// Builds the body of a pushed message: its own id, by which repeats are recognized, and in "data"
// the project and the config version to update to.
QByteArray forcedUpdate(qint64 id, qint64 pid, qint64 ver)
{
    return QStringLiteral(R"({"op":2,"id":%1,"data":{"pid":%2,"ver":%3}})")
        .arg(id)
        .arg(pid)
        .arg(ver)
        .toUtf8();
}

// The action that the core accepts; the test below uses another one to be refused.
const KPallexMessageHeaders kCommand{{"action", "orrery_cmd"}};

TEST_F(KPallexCoreTest, HandsAPushedMessageToItsProjectAndDropsRepeats)
{
    addProjects({60, 128});
    emit manager.messageReceived({kCommand, forcedUpdate(1, 60, 7)});
    // The same message id with a higher version: it is the id that makes a repeat, so version 8 is
    // not delivered.
    emit manager.messageReceived({kCommand, forcedUpdate(1, 60, 8)});
    emit manager.messageReceived({kCommand, forcedUpdate(2, 60, 0)});
    // Refused for its header. The error therefore carries project 0 and category Unknow, although
    // the body names project 60.
    emit manager.messageReceived({{{"action", "nope"}}, forcedUpdate(3, 60, 1)});

    EXPECT_EQ(replyCalls("receiveMessage"), QStringList({"60.receiveMessage ver 7"}));
    // The repeat is only logged; the other two are reported once each.
    EXPECT_EQ(core->reportedErrors,
              QStringList({"60 ForcedUpdate MsgValueInvalid invalid config version 0",
                           "0 Unknow MsgValueInvalid invalid action nope"}));
}

TEST_F(KPallexCoreTest, KeepsTheHighestVersionPerProjectOfAList)
{
    addProjects({60, 128});
    struct Case
    {
        const char *name;
        // Ids must differ from case to case, because one core serves them all and remembers the
        // ids it has seen; a reused one would be dropped as a repeat.
        QList<std::array<qint64, 3>> messages; // id, project, version
        QStringList delivered;
    } cases[] = {
        {"7 then 5", {{10, 60, 7}, {11, 60, 5}}, {"60.receiveMessage ver 7"}},
        {"5 then 7", {{20, 60, 5}, {21, 60, 7}}, {"60.receiveMessage ver 7"}},
        {"equal versions", {{30, 60, 4}, {31, 60, 4}}, {"60.receiveMessage ver 4"}},
        {"ascending project id",
         {{40, 128, 2}, {41, 60, 9}},
         {"60.receiveMessage ver 9", "128.receiveMessage ver 2"}},
        {"repeats inside the list", {{50, 60, 3}, {50, 60, 6}}, {"60.receiveMessage ver 3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = replyCalls("receiveMessage").size();
        KPallexMessageList list;
        for (const auto &m : c.messages)
            list.append({kCommand, forcedUpdate(m[0], m[1], m[2])});
        emit manager.messagelistReceived(list);
        EXPECT_EQ(replyCalls("receiveMessage").mid(before), c.delivered);
    }
    // Neither an outdated version nor a repeat counts as an error.
    EXPECT_TRUE(core->reportedErrors.isEmpty());
}

TEST_F(KPallexCoreTest, ReportsRefusedListEntriesButNotRepeats)
{
    addProjects({60});
    emit manager.messageReceived({kCommand, forcedUpdate(1, 60, 2)});
    // Four entries with four outcomes: id 1 was already seen in the single message above and is
    // dropped silently; the empty body and project 7 are refused and reported; project 60 gets
    // version 4. Repeats are thus remembered across single messages and lists, and a refused entry
    // does not stop those behind it.
    emit manager.messagelistReceived({{kCommand, forcedUpdate(1, 60, 3)},
                                      {kCommand, QByteArray()},
                                      {kCommand, forcedUpdate(2, 7, 3)},
                                      {kCommand, forcedUpdate(3, 60, 4)}});
    EXPECT_EQ(replyCalls("receiveMessage"),
              QStringList({"60.receiveMessage ver 2", "60.receiveMessage ver 4"}));
    EXPECT_EQ(core->reportedErrors,
              QStringList({"0 Unknow MsgBodyCorrupted empty body",
                           "7 ForcedUpdate MsgValueInvalid invalid projectId 7"}));
}

// Unlike project 7 above, 128 passes the check of the message, so nothing is reported; the message
// is dropped because this core holds no reply for that project.
TEST_F(KPallexCoreTest, DropsAMessageForAProjectWithoutReply)
{
    addProjects({60});
    emit manager.messageReceived({kCommand, forcedUpdate(1, 128, 7)});
    EXPECT_TRUE(replyCalls("receiveMessage").isEmpty());
    EXPECT_TRUE(core->reportedErrors.isEmpty());
}

TEST_F(KPallexCoreTest, ReleasesTheNetworkBeforeItsRepliesGo)
{
    addProjects({60, 128});
    core->replies[0]->finished(60, true);
    // The QPointer turns null when the timer is deleted, which shows that the timer goes with the
    // core.
    QPointer<const QTimer> timer(core->pollTimer());
    core.reset();
    EXPECT_TRUE(timer.isNull());
    const QStringList ends = log.calls().filter(QRegExp("release|destroyed"));
    // The manager must go first: while it is alive it could still call back for a project whose
    // reply has been destroyed.
    EXPECT_EQ(ends, QStringList({"network.release", "60.destroyed", "128.destroyed"}));
}

} // namespace

#include "CoreTest.moc"
