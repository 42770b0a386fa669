// The data methods as pages call them, reading through a manager that serves a table: what they
// register, what they answer, and what the page's callbacks receive when a notice comes.
#include "JsApiTestSupport.h"

#include "jsapi/KOrreryJsEventObjPorxy.h"

#include <QMetaMethod>

#include <vector>

using jsapi::FakeManager;
using jsapi::kDefaultProject;
using jsapi::Notifier;
using jsapi::ScriptApiTest;

namespace {

const QString kAddWatchSlot = QStringLiteral("1onAddWatchEvent(qint64, qint64)");
const QString kGroupSlot = QStringLiteral("1onSubscribedMoudleGroupUpdated(qint64, qint64)");

QString answer(const QString &result)
{
    return QStringLiteral(R"({"answer":{"code":true,"errormsg":"","result":%1}})").arg(result);
}

} // namespace

TEST(KOrreryJsEventObjPorxy, ItsMetaObjectOffersTheTwoSlotsInOrderWithUnnamedParameters)
{
    const QMetaObject &meta = KOrreryJsEventObjPorxy::staticMetaObject;
    EXPECT_STREQ(meta.className(), "KOrreryJsEventObjPorxy");
    ASSERT_EQ(meta.methodCount() - meta.methodOffset(), 2);
    EXPECT_EQ(meta.propertyCount() - meta.propertyOffset(), 0);
    const char *signatures[] = {"onAddWatchEvent(qlonglong,qlonglong)",
                                "onSubscribedMoudleGroupUpdated(qlonglong,qlonglong)"};
    for (int i = 0; i < 2; ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        SCOPED_TRACE(signatures[i]);
        EXPECT_EQ(method.methodSignature(), QByteArray(signatures[i]));
        EXPECT_EQ(method.methodType(), QMetaMethod::Slot);
        EXPECT_EQ(method.access(), QMetaMethod::Public);
        EXPECT_EQ(method.returnType(), QMetaType::Void);
        EXPECT_EQ(method.parameterNames(), (QList<QByteArray>{"", ""}));
    }
    EXPECT_STREQ(KOrreryJsApiHandle::staticMetaObject.className(), "KOrreryJsApiHandle");
    EXPECT_EQ(KOrreryJsApiHandle::staticMetaObject.methodCount(),
              QObject::staticMetaObject.methodCount());
}

TEST_F(ScriptApiTest, AddWatchRegistersOnTheProjectItReadsAndAnswersItsData)
{
    m_manager.put(kDefaultProject, jsapi::module(7, 60));
    m_manager.put(61, jsapi::module(7, 61));
    struct Row
    {
        const char *ids;
        bool namedProject;
        qint64 project;
        const char *result;
    };
    // Ids that are not a usable project number read the default project: the watch goes there
    // too, so that the callback comes.
    const std::vector<Row> rows = {
        {"{childid: 7}", false, kDefaultProject, R"("{\"a\":60}")"},
        {"{childid: '7'}", false, kDefaultProject, R"("{\"a\":60}")"},
        {"{childid: 7, projectid: 61}", true, 61, R"("{\"a\":61}")"},
        {"{childid: 7, projectid: '61'}", true, 61, R"("{\"a\":61}")"},
        {"{childid: 7, projectid: 'abc'}", false, kDefaultProject, R"("{\"a\":60}")"},
        {"{childid: 7, projectid: 0}", false, kDefaultProject, R"("{\"a\":60}")"},
        {"{childid: 7, projectid: -3}", false, kDefaultProject, R"("{\"a\":60}")"},
        {"{childid: 7, projectid: {}}", false, kDefaultProject, R"("{\"a\":60}")"},
        {"{childid: 8}", false, kDefaultProject, R"("")"},
    };
    open(QStringLiteral("p"), QString());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.ids);
        clearLines();
        m_manager.watches.clear();
        eval(QStringLiteral("p"), QStringLiteral("attempt('addWatch', [%1, function () {}])")
                                      .arg(QLatin1String(row.ids)));
        EXPECT_EQ(lines(QStringLiteral("p")), QStringList{answer(QLatin1String(row.result))});
        ASSERT_EQ(m_manager.watches.size(), 1);
        const FakeManager::Watch &watch = m_manager.watches[0];
        EXPECT_EQ(watch.namedProject, row.namedProject);
        EXPECT_EQ(watch.projectId, row.project);
        EXPECT_EQ(watch.slot, kAddWatchSlot);
        EXPECT_EQ(watch.receiver->parent(), m_handle.get());
    }
}

TEST_F(ScriptApiTest, EachNoticeCallsEveryWatchingCallbackWithTheDataCurrentThen)
{
    m_manager.put(kDefaultProject, jsapi::module(5, 1));
    open(QStringLiteral("p"), QStringLiteral("orrery.addWatch({childid: 5}, report('first'));"
                                             "orrery.addWatch({childid: 5}, report('second'));"));
    ASSERT_EQ(m_manager.watches.size(), 2);
    EXPECT_NE(m_manager.watches[0].receiver, m_manager.watches[1].receiver);
    Notifier notifier;
    for (const FakeManager::Watch &watch : m_manager.watches)
        ASSERT_TRUE(notifier.connectWatch(watch));
    QStringList expected;
    for (int version = 2; version <= 4; ++version) {
        m_manager.put(kDefaultProject, jsapi::module(5, version));
        emit notifier.onNotify(kDefaultProject, 5);
        const QString text =
            QStringLiteral(R"({"code":true,"errormsg":"","result":"{\"a\":%1}"})").arg(version);
        expected << QStringLiteral("first ") + text << QStringLiteral("second ") + text;
    }
    EXPECT_EQ(lines(QStringLiteral("p")), expected);
}

TEST_F(ScriptApiTest, AGroupSubscriptionAnswersNothingAndCallsBackWithTheGroupsFirstModule)
{
    const auto firstModule = jsapi::module(201, 1);
    m_manager.put(kDefaultProject, jsapi::group(20, {firstModule, jsapi::module(202, 2)}));
    m_manager.put(kDefaultProject, jsapi::group(10, {jsapi::group(11, {}), firstModule}));
    m_manager.put(kDefaultProject, firstModule);
    open(QStringLiteral("p"),
         QStringLiteral("attempt('subscribeMostApplicableDataUnderModuleGroup',"
                        "  [{projectID: 60, moduleGroupID: 20}, report('group')]);"
                        "attempt('getMostApplicableDataUnderModuleGroup',"
                        "  [{projectID: 60, moduleGroupID: 20}]);"
                        "attempt('getMostApplicableDataUnderModuleGroup',"
                        "  [{projectID: 60, moduleGroupID: 10}]);"
                        "attempt('getMostApplicableDataUnderModuleGroup',"
                        "  [{projectID: 60, moduleGroupID: 201}]);"));
    EXPECT_EQ(lines(QStringLiteral("p")),
              (QStringList{R"({"answer":"undefined"})", answer(R"("{\"a\":1}")"), answer(R"("")"),
                           answer(R"("")")}));
    ASSERT_EQ(m_manager.watches.size(), 1);
    const FakeManager::Watch &watch = m_manager.watches[0];
    EXPECT_TRUE(watch.namedProject);
    EXPECT_EQ(watch.projectId, kDefaultProject);
    EXPECT_EQ(watch.moduleId, 20);
    EXPECT_EQ(watch.slot, kGroupSlot);

    Notifier notifier;
    ASSERT_TRUE(notifier.connectWatch(watch));
    clearLines();
    emit notifier.onNotify(kDefaultProject, 20);
    // The group loses its last module child.
    m_manager.put(kDefaultProject, jsapi::group(20, {}));
    emit notifier.onNotify(kDefaultProject, 20);
    EXPECT_EQ(lines(QStringLiteral("p")),
              (QStringList{R"(group {"code":true,"error_msg":"","result":"{\"a\":1}"})",
                           R"(group {"code":true,"error_msg":"","result":""})"}));
}

TEST_F(ScriptApiTest, NoticesWithoutAnEngineOrAfterTheHandleWentCallNothing)
{
    m_manager.put(kDefaultProject, jsapi::module(5, 1));
    open(QStringLiteral("p"), QStringLiteral("orrery.addWatch({childid: 5}, report('w'));"
                                             "orrery.subscribeMostApplicableDataUnderModuleGroup("
                                             "  {projectID: 60, moduleGroupID: 5}, report('g'));"));
    ASSERT_EQ(m_manager.watches.size(), 2);
    Notifier notifier;
    for (const FakeManager::Watch &watch : m_manager.watches)
        ASSERT_TRUE(notifier.connectWatch(watch));
    // The page closed: its callbacks are dropped by the engine.
    ASSERT_TRUE(m_engine->closePage(QStringLiteral("p")));
    emit notifier.onNotify(kDefaultProject, 5);
    EXPECT_EQ(errors(QStringLiteral("p")), QStringList());
    // No engine: the notice is dropped before anything is read.
    m_engine.reset();
    m_manager.nodes.clear();
    emit notifier.onNotify(kDefaultProject, 5);
    // The handle goes with the manager, and its proxies with it.
    m_manager.handle = nullptr;
    m_handle.reset();
    for (const FakeManager::Watch &watch : m_manager.watches)
        EXPECT_TRUE(watch.receiver.isNull());
    emit notifier.onNotify(kDefaultProject, 5);
    EXPECT_EQ(lines(QStringLiteral("p")), QStringList());
}

TEST_F(ScriptApiTest, ARefusedCallWritesItsTextAndNoResultAndARefusedSubscriptionMakesNoProxy)
{
    struct Row
    {
        const char *call;
        const char *text;
    };
    const std::vector<Row> rows = {
        {"addWatch', [{childid: 5}]", "arg must 2"},
        {"addWatch', [5, function () {}]", "first arg must json object"},
        {"addWatch', [{childid: 'x'}, function () {}]", "childId must > 0"},
        {"getData', [{childid: 5}, 1]", "arg must 1 arg is json object"},
        {"getData', ['text']", "arg must a json object"},
        {"getData', [null]", "arg must a json object"},
        {"getData', [{childid: 0}]", "childId must > 0"},
        {"getData', [{childid: -3}]", "childId must > 0"},
        {"getMostApplicableDataUnderModuleGroup', []", "accept only 1 argument"},
        {"getMostApplicableDataUnderModuleGroup', [7]", "the argument type isn't a json object"},
        {"getMostApplicableDataUnderModuleGroup', [{projectID: 60}]",
         "the second param isn't moduleGroupID"},
        {"getMostApplicableDataUnderModuleGroup', [{projectid: 60, moduleGroupID: 2}]",
         "the first param isn't projectID"},
        {"getMostApplicableDataUnderModuleGroup', [{projectID: 'a', moduleGroupID: 2}]",
         "projectID must be greater than 0"},
        {"getMostApplicableDataUnderModuleGroup', [{projectID: 60, moduleGroupID: 0}]",
         "moduleGroupID must be greater than 0"},
        {"subscribeMostApplicableDataUnderModuleGroup', [{}]", "only accept 2 args"},
        {"subscribeMostApplicableDataUnderModuleGroup', [true, function () {}]",
         "the first arg isn't a json object"},
        {"subscribeMostApplicableDataUnderModuleGroup', [{projectID: 60}, function () {}]",
         "the second param isn't moduleGroupID"},
    };
    open(QStringLiteral("p"), QString());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.call);
        clearLines();
        eval(QStringLiteral("p"), QStringLiteral("attempt('%1)").arg(QLatin1String(row.call)));
        EXPECT_EQ(lines(QStringLiteral("p")),
                  QStringList{QStringLiteral(R"({"error":"%1"})").arg(QLatin1String(row.text))});
    }
    EXPECT_TRUE(m_manager.watches.isEmpty());
    EXPECT_TRUE(m_handle->children().isEmpty());
}
