// What a page may pass: huge texts, deep or cyclic objects, functions where objects belong,
// and calls that outlive its page. Each is refused or ignored; nothing crashes or leaks.
#include "JsApiTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

using jsapi::kDefaultProject;
using jsapi::Notifier;
using jsapi::ScriptApiTest;

// Runs page code through the engine and judges it by the lines the page prints, the errors that
// reach its top and the watches the FakeManager records. Bad arguments are refused during the call
// itself. Odd but acceptable ones are registered, and what becomes of them shows only when a
// Notifier sends a change to the recorded watch. The last test closes a page between those two
// steps, so that its callbacks have nowhere left to run.
TEST_F(ScriptApiTest, HostileArgumentsAreRefusedWithTheMethodsOwnTextsOrTheEngines)
{
    struct Row
    {
        const char *call;
        const char *text; // null: the engine refuses before the call, with a text of its own
    };
    // The odd childid values, [5] included, end at the same range message; none is unwrapped to a
    // 5. Size decides who refuses: a text of 1 << 20 characters (1,048,576) gets as far as the
    // method's own check, one of 1 << 23 (8,388,608) is stopped by the engine, as are the deeply
    // nested and the cyclic object.
    const std::vector<Row> rows = {
        {"attempt('getData', [{childid: '9'.repeat(100000)}])", "childId must > 0"},
        {"attempt('getData', [{childid: 1e300}])", "childId must > 0"},
        {"attempt('getData', [{childid: NaN}])", "childId must > 0"},
        {"attempt('getData', [{childid: {childid: 5}}])", "childId must > 0"},
        {"attempt('getData', [{childid: [5]}])", "childId must > 0"},
        {"attempt('getData', [{childid: function () { return 5; }}])", "childId must > 0"},
        {"attempt('getData', [function () {}])", "arg must a json object"},
        {"attempt('getData', [undefined])", "arg must a json object"},
        {"attempt('addWatch', [function () {}, function () {}])", "first arg must json object"},
        {"attempt('getMostApplicableDataUnderModuleGroup', [{projectID: 'x'.repeat(1 << 20), "
         "moduleGroupID: 1}])",
         "projectID must be greater than 0"},
        {"var deep = {childid: 5}; for (var i = 0; i < 100000; ++i) deep = {d: deep};"
         "attempt('getData', [deep])",
         nullptr},
        {"var cyclic = {childid: 5}; cyclic.self = cyclic; attempt('getData', [cyclic])", nullptr},
        {"attempt('getData', [{childid: 'x'.repeat(1 << 23)}])", nullptr},
        {"attempt('dispatchEvent', ['e'.repeat(1 << 23)])", nullptr},
    };
    open(QStringLiteral("p"), QString());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.call);
        clearLines();
        eval(QStringLiteral("p"), QLatin1String(row.call));
        const QStringList printed = lines(QStringLiteral("p"));
        // The helper attempt prints one line whether the call answers or throws, so no line at all
        // means the code failed outside it.
        ASSERT_EQ(printed.size(), 1);
        const QJsonObject answer = QJsonDocument::fromJson(printed[0].toUtf8()).object();
        ASSERT_TRUE(answer.contains(QLatin1String("error"))) << printed[0].toStdString();
        if (row.text)
            EXPECT_EQ(answer.value("error").toString(), QLatin1String(row.text));
        else
            EXPECT_FALSE(answer.value("error").toString().isEmpty());
    }
    EXPECT_TRUE(m_manager.watches.isEmpty());
    EXPECT_EQ(errors(QStringLiteral("p")), QStringList());
}

TEST_F(ScriptApiTest, OddButAcceptedValuesReachTheEngineAsTheirTextOrAreDroppedLater)
{
    m_manager.put(kDefaultProject, jsapi::module(5, 1));
    // The number 5 given as an event name is turned into text, so a dispatch to '5' finds its
    // listener.
    open(QStringLiteral("p"),
         QStringLiteral("orrery.addEventListener(5, function () { console.log('five'); });"
                        "orrery.dispatchEvent('5');"
                        "orrery.addEventListener({}, function () { console.log('object'); });"
                        "orrery.dispatchEvent('');"
                        // A callback that is no function: registered, and dropped when called.
                        "attempt('addWatch', [{childid: 5}, 42]);"
                        "attempt('addWatch', [{childid: 5}, {not: 'a function'}]);"));
    const QStringList printed = lines(QStringLiteral("p"));
    ASSERT_EQ(printed.size(), 4);
    EXPECT_EQ(printed[0], QStringLiteral("five"));
    EXPECT_EQ(printed[1], QStringLiteral("object"));
    // Neither 42 nor the plain object can be called, yet both watches were accepted; both are
    // connected below so that the notice reaches them.
    ASSERT_EQ(m_manager.watches.size(), 2);
    Notifier notifier;
    for (const jsapi::FakeManager::Watch &watch : m_manager.watches)
        ASSERT_TRUE(notifier.connectWatch(watch));
    clearLines();
    emit notifier.onNotify(kDefaultProject, 5);
    EXPECT_EQ(lines(QStringLiteral("p")), QStringList());
    EXPECT_EQ(errors(QStringLiteral("p")), QStringList());
}

TEST_F(ScriptApiTest, CallsThatOutliveTheirPageAreDropped)
{
    m_manager.put(kDefaultProject, jsapi::module(5, 1));
    open(QStringLiteral("gone"),
         QStringLiteral("orrery.addWatch({childid: 5}, report('gone'));"
                        "orrery.addEventListener('e', function () { console.log('gone e'); });"
                        "var keep = orrery;"));
    open(QStringLiteral("stays"),
         QStringLiteral("orrery.addEventListener('e', function () { console.log('stays e'); });"));
    ASSERT_TRUE(m_engine->closePage(QStringLiteral("gone")));
    Notifier notifier;
    // With no watch recorded, value(0) gives an empty Watch, and connecting that fails here
    // instead of reading past the list. Success also shows that the receiver still exists after
    // its page closed, because the QPointer would otherwise be null.
    ASSERT_TRUE(notifier.connectWatch(m_manager.watches.value(0)));
    emit notifier.onNotify(kDefaultProject, 5);
    eval(QStringLiteral("stays"), QStringLiteral("orrery.dispatchEvent('e');"
                                                 "console.log(JSON.stringify("
                                                 "orrery.getAllEventInfo()));"));
    // The lines were not cleared in this test, so this covers everything the page printed since it
    // was opened.
    EXPECT_EQ(lines(QStringLiteral("gone")), QStringList());
    EXPECT_EQ(lines(QStringLiteral("stays")), (QStringList{"stays e", R"(["e"])"}));
    EXPECT_FALSE(m_engine->evaluate(QStringLiteral("gone"), QStringLiteral("keep.getData({})")));
}
