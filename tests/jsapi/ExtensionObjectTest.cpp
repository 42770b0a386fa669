// The extension object as the host's script engine meets it: its factory, class information,
// member routing and events, with pages of the real engine where a page can show it.
#include "JsApiTestSupport.h"

#include "jsapi/KJSONValue.h"
#include <jsvalue/JsVariant.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

using jsapi::ScriptApiTest;

namespace {

// Drives the single KJObjOrrery object through the methods a script engine calls on it and checks
// the status, the out values and the reference count. The ExtensionObject tests start an engine
// themselves or do without one; the ScriptApiTest ones get theirs from SetUp, with the object
// already registered, and mostly judge by what pages print. All of them share the object through
// instance(), so the checks of absolute reference counts, of an empty member map and of a first
// class id hold only while no earlier test has left such state in the process.
const char16_t kName[] = u"orrery";

// The name goes in as an integer holding its address, and the array is static, so that address
// stays valid after the call.
HRESULT callFactory()
{
    return GetExtensionJsApiObj()(reinterpret_cast<std::intptr_t>(kName), 0);
}

// Release reports the count left after it, so the added reference cancels out and the result is
// the count before the call. The object must still have a reference when this runs.
std::uint32_t referenceCount(IUnknown *object)
{
    object->AddRef();
    return object->Release();
}

// Asks the object anew each time, so two calls show whether repeating the request changes the
// answer. A failure is recorded but does not stop the test, since this function returns a value.
JsClassInfo classInfo()
{
    JsClassInfo info;
    EXPECT_EQ(KJObjOrrery::instance()->getClassInfo(0, &info), S_OK);
    return info;
}

std::int32_t memberId(const char16_t *name)
{
    // The loop binds to a data member of the returned object, which keeps that temporary alive
    // until the loop ends.
    for (const JsMemberRecord &member : classInfo().members) {
        if (member.name == name)
            return member.id;
    }
    ADD_FAILURE() << "no member of that name";
    return -1;
}

// Counts the calls it traces and answers a map of one member of its own when told to.
class Hook : public IJSExtensionHook
{
public:
    bool replace = false;
    std::vector<std::u16string> traced;

    bool overrideClassInfo(const QString &name, std::intptr_t, const JsClassMemberMap &map,
                           JsClassMemberMap &replacement) override
    {
        EXPECT_EQ(name, QStringLiteral(""));
        EXPECT_FALSE(name.isNull());
        EXPECT_EQ(map.size(), 8u);
        if (!replace)
            return false;
        JsMemberRecord only = map.begin()->second;
        only.name = u"only";
        replacement[only.id] = only;
        return true;
    }
    void traceCall(const QString &, JsContext *, const JsMemberRecord *record) override
    {
        traced.push_back(record ? record->name : u"(none)");
    }
};

} // namespace

TEST(ExtensionObject, TheFactoryCalledTwiceRegistersTheOneObjectEachTimeWithAReferenceForTheHost)
{
    ZebJsEngine engine;
    EXPECT_EQ(callFactory(), S_OK);
    EXPECT_EQ(callFactory(), S_OK);
    KJObjOrrery *object = KJObjOrrery::instance();
    // One reference exists before the factory runs and each of the two calls adds one, 1 + 2 = 3;
    // the next test, with a single call, sees 2.
    EXPECT_EQ(referenceCount(object), 3u);
    std::uint32_t flags = 0;
    object->getFlags(&flags);
    EXPECT_EQ(flags, 3u);
    // A null out pointer must be tolerated; getting past this line is the check.
    object->getFlags(nullptr);

    QStringList lines;
    QObject::connect(&engine, &ZebJsEngine::pageText,
                     [&lines](const QString &, const QString &text) { lines << text; });
    QString refusal;
    ASSERT_TRUE(engine.openPage(QStringLiteral("p"),
                                QStringLiteral("console.log(Object.keys(orrery).join(','))"),
                                &refusal));
    EXPECT_EQ(lines, QStringList{QStringLiteral(
                         "addWatch,getData,getMostApplicableDataUnderModuleGroup,"
                         "subscribeMostApplicableDataUnderModuleGroup,addEventListener,"
                         "removeEventListener,dispatchEvent,getAllEventInfo")});
}

TEST(ExtensionObject, WithoutAnEngineEveryCallAnswersEFailAndNothingRuns)
{
    EXPECT_EQ(callFactory(), E_FAIL);
    KJObjOrrery *object = KJObjOrrery::instance();
    EXPECT_EQ(referenceCount(object), 2u); // the factory's reference was given all the same
    JsClassInfo info;
    EXPECT_EQ(object->getClassInfo(0, &info), E_FAIL);
    EXPECT_TRUE(KJObjOrrery::classMemberMap().empty());
    JsContext context{1, 0};
    JsVariant name(QStringLiteral("e"));
    JsArgList args{1, &name};
    JsVariant result;
    JsVariant exception;
    // While an engine runs, an id without a record gets DISP_E_MEMBERNOTFOUND; E_FAIL here shows
    // that the engine is looked for before the id.
    EXPECT_EQ(object->callMethod(&context, 1, &args, &result, 0, &exception), E_FAIL);
    EXPECT_EQ(object->getProperty(&context, 1, 0, &result, &exception), E_FAIL);
    EXPECT_EQ(object->putProperty(&context, 1, &result, &exception), E_FAIL);
    EXPECT_EQ(object->getClassId(), E_FAIL);
    EXPECT_EQ(object->eventCenter(), nullptr);
    // The event methods as the engine would reach them, had it got their records earlier.
    for (JsMethodFunction method :
         {&KJObjOrrery::addEventListener, &KJObjOrrery::removeEventListener,
          &KJObjOrrery::dispatchEvent, &KJObjOrrery::getAllEventInfo}) {
        // One argument is too few for addEventListener, which answers E_INVALIDARG while an engine
        // runs, so E_FAIL shows that the engine is checked before the arguments.
        EXPECT_EQ(method(object, &context, &args, &result, &exception), E_FAIL);
    }
    EXPECT_TRUE(result.isEmpty());
    EXPECT_TRUE(exception.isEmpty());
    object->onFirstUse(); // no handle to find: a no-op
}

TEST(ExtensionObject, TheClassIdIsAskedForUntilAnEngineGivesOneAndThenKept)
{
    KJObjOrrery *object = KJObjOrrery::instance();
    EXPECT_EQ(object->getClassId(), E_FAIL);
    ZebJsEngine engine;
    const HRESULT id = object->getClassId();
    // The id travels in the HRESULT itself. Failures such as E_FAIL are negative, so a usable id
    // has to be zero or more.
    EXPECT_GE(id, 0);
    EXPECT_EQ(object->getClassId(), id);
    // The engine's source would hand out another id now; the object keeps its own.
    EXPECT_NE(engine.classIdSource()->newClassId(0), id);
    EXPECT_EQ(object->getClassId(), id);
}

TEST_F(ScriptApiTest, ClassInformationListsTheEightMethodsInOrderWithTheirDescriptorsOnce)
{
    struct Param
    {
        VARTYPE type;
        std::uint32_t attribute;
        std::u16string text;
    };
    struct Method
    {
        std::u16string name;
        std::uint32_t flags;
        VARTYPE resultType;
        std::vector<Param> params;
    };
    // Compared by position with what the object reports, so the order of the rows counts as much
    // as their content. The texts are matched character by character, odd spellings included;
    // changing one here means changing the record it describes.
    const std::vector<Method> expected = {
        {u"addWatch",
         0x40,
         VT_UNKNOWN,
         {{VT_VARIANT, 2, u"addWatch projectid or childid"},
          {VT_VARIANT, 2, u"function address for reviece data"}}},
        {u"getData", 0x40, VT_UNKNOWN, {{VT_VARIANT, 2, u""}}},
        {u"getMostApplicableDataUnderModuleGroup", 0x40, VT_UNKNOWN, {{VT_VARIANT, 2, u""}}},
        {u"subscribeMostApplicableDataUnderModuleGroup",
         0x40,
         VT_UNKNOWN,
         {{VT_VARIANT, 2, u"subscribe a moudle group"},
          {VT_VARIANT, 2, u"function address for reviecing data"}}},
        {u"addEventListener",
         0,
         VT_EMPTY,
         {{VT_BSTR, 0, u"eventName"}, {VT_VARIANT, 0, u"callback"}}},
        {u"removeEventListener",
         0,
         VT_EMPTY,
         {{VT_BSTR, 0, u"eventName"}, {VT_VARIANT, 1, u"callback"}}},
        {u"dispatchEvent",
         0,
         VT_EMPTY,
         {{VT_BSTR, 0, u"eventName"}, {VT_BOOL, 1, u"isInsidePlugin"}, {VT_VARIANT, 2, u""}}},
        {u"getAllEventInfo", 0, VT_SAFEARRAY, {}},
    };
    // Asked again after the engine asked for its pages: the same eight, not sixteen.
    for (int round = 0; round < 2; ++round) {
        const JsClassInfo info = classInfo();
        ASSERT_EQ(info.members.size(), expected.size());
        EXPECT_EQ(KJObjOrrery::classMemberMap().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const JsMemberRecord &member = info.members[i];
            SCOPED_TRACE(QString::fromStdU16String(expected[i].name).toStdString());
            EXPECT_EQ(member.name, expected[i].name);
            EXPECT_EQ(member.kind, JsMemberKind::Method);
            EXPECT_EQ(member.flags, expected[i].flags);
            EXPECT_EQ(member.resultType, expected[i].resultType);
            ASSERT_EQ(member.params.size(), expected[i].params.size());
            for (std::size_t p = 0; p < member.params.size(); ++p) {
                EXPECT_EQ(member.params[p].type, expected[i].params[p].type);
                EXPECT_EQ(member.params[p].attribute, expected[i].params[p].attribute);
                EXPECT_EQ(member.paramTexts[p], expected[i].params[p].text);
                EXPECT_EQ(member.params[p].reserved, nullptr);
            }
        }
    }
}

TEST_F(ScriptApiTest, AHookThatAnswersTrueReplacesTheClassInformationButNotTheClassMap)
{
    Hook hook;
    hook.replace = true;
    m_engine->setExtensionHook(&hook);
    const JsClassInfo info = classInfo();
    ASSERT_EQ(info.members.size(), 1u);
    EXPECT_EQ(info.members[0].name, u"only");
    EXPECT_EQ(KJObjOrrery::classMemberMap().size(), 8u);
    hook.replace = false;
    // The hook is still installed and now answers false, so the eight come back: the replacement
    // was not kept from the earlier request.
    EXPECT_EQ(classInfo().members.size(), 8u);
    // The engine holds the address of a local variable and outlives this function, because
    // TearDown destroys it, so the hook has to be taken out first.
    m_engine->setExtensionHook(nullptr);
}

TEST_F(ScriptApiTest, AMemberIdTheRegistryDoesNotKnowRunsNothing)
{
    Hook hook;
    m_engine->setExtensionHook(&hook);
    KJObjOrrery *object = KJObjOrrery::instance();
    const std::int32_t getData = memberId(u"getData");
    JsContext context{1, 0};
    JsVariant result;
    JsVariant exception;
    JsArgList none{0, nullptr};
    EXPECT_EQ(object->callMethod(&context, 999, &none, &result, 0, &exception),
              DISP_E_MEMBERNOTFOUND);
    // A method's id read or written as a property finds no record of that kind.
    EXPECT_EQ(object->getProperty(&context, getData, 0, &result, &exception),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(object->putProperty(&context, getData, &result, &exception), DISP_E_MEMBERNOTFOUND);
    EXPECT_TRUE(hook.traced.empty());
    EXPECT_TRUE(result.isEmpty());
    EXPECT_TRUE(exception.isEmpty());

    // A known member is traced before it runs.
    EXPECT_EQ(object->callMethod(&context, getData, &none, &result, 0, &exception), S_FALSE);
    EXPECT_EQ(hook.traced, std::vector<std::u16string>{u"getData"});
    m_engine->setExtensionHook(nullptr);
}

TEST_F(ScriptApiTest, InterfacesOtherThanTheTwoAnsweredGiveENoInterfaceAndNull)
{
    KJObjOrrery *object = KJObjOrrery::instance();
    for (const IID &iid : {IID_IUnknown, IID_IJSExtentionObject}) {
        void *answer = nullptr;
        ASSERT_EQ(object->QueryInterface(iid, &answer), S_OK);
        EXPECT_EQ(answer, static_cast<IJSExtentionObject *>(object));
        // Gives back the reference a successful QueryInterface adds, so the shared object's count
        // is the same for later tests.
        object->Release();
    }
    const IID jsonAlias = {
        0x75C124DE, 0x6967, 0x11EE, {0xB1, 0xAE, 0xAF, 0x83, 0x68, 0x91, 0x7F, 0x33}};
    const IID other = {
        0x42710844, 0x66D0, 0x463E, {0x93, 0xF0, 0xC1, 0xC2, 0x82, 0xFD, 0x98, 0x6E}};
    for (const IID &iid : {IID_IJSONValue, jsonAlias, other}) {
        // Starts out non-null, so a null afterwards proves that the refusal wrote it.
        void *answer = reinterpret_cast<void *>(0x1);
        EXPECT_EQ(object->QueryInterface(iid, &answer), E_NOINTERFACE);
        EXPECT_EQ(answer, nullptr);
    }
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ScriptApiTest, WithoutAScriptHandleADataMethodAnswersSFalseAndWritesNothing)
{
    // The manager now hands out null from jsApiHandle() while the engine stays, which tells a
    // missing handle from a missing engine: S_FALSE here, E_FAIL there.
    m_manager.handle = nullptr;
    KJObjOrrery *object = KJObjOrrery::instance();
    JsContext context{1, 0};
    JsVariant ids;
    // takeObject takes over the new object's reference without adding one, so there is nothing to
    // release here.
    ids.takeObject(new KJSONValue);
    JsArgList args{1, &ids};
    for (const char16_t *name : {u"addWatch", u"getData", u"getMostApplicableDataUnderModuleGroup",
                                 u"subscribeMostApplicableDataUnderModuleGroup"}) {
        SCOPED_TRACE(QString::fromUtf16(name).toStdString());
        JsVariant result;
        JsVariant exception;
        EXPECT_EQ(object->callMethod(&context, memberId(name), &args, &result, 0, &exception),
                  S_FALSE);
        EXPECT_TRUE(result.isEmpty());
        EXPECT_TRUE(exception.isEmpty());
    }
    // A page sees a refusal without a text; onFirstUse keeps waiting for the handle.
    object->onFirstUse();
    open(QStringLiteral("p"), QStringLiteral("attempt('getData', [{childid: 5}])"));
    EXPECT_EQ(lines(QStringLiteral("p")), QStringList{QStringLiteral(R"({"error":""})")});
}

TEST_F(ScriptApiTest, DispatchEventCarriesTheCallersPageUnlessTheFlagIsAnExplicitFalse)
{
    open(QStringLiteral("listener"),
         QStringLiteral("orrery.addEventListener('e', function () {"
                        "  console.log(JSON.stringify({source: this.source,"
                        "    data: Array.prototype.slice.call(arguments)}));"
                        "});"));
    open(QStringLiteral("caller"), QString());
    // The caller is the second page opened in this engine and its events carry 2 as their source;
    // the rows with -1 are events sent without the caller's page.
    const QString caller = QStringLiteral("2");
    struct Row
    {
        const char *call;
        QString source;
        const char *data;
    };
    // Of these values, false, 0, 'false' and an explicit undefined give up the page, while a
    // missing flag or null keeps it. A number is not cut to an integer first, since -0.5 counts as
    // true. What follows the flag becomes the listener's arguments, so (false, 1, 'x') arrives as
    // 1 and 'x'.
    const std::vector<Row> rows = {
        {"dispatchEvent('e')", caller, "[]"},
        {"dispatchEvent('e', true)", caller, "[]"},
        {"dispatchEvent('e', false, 1, 'x')", "-1", R"([1,"x"])"},
        {"dispatchEvent('e', 0)", "-1", "[]"},
        {"dispatchEvent('e', 2)", caller, "[]"},
        {"dispatchEvent('e', -0.5)", caller, "[]"},
        {"dispatchEvent('e', 'false', 3)", "-1", "[3]"},
        {"dispatchEvent('e', 'TRUE')", caller, "[]"},
        // No truth value: counted as true, as an absent flag.
        {"dispatchEvent('e', 'abc')", caller, "[]"},
        {"dispatchEvent('e', {}, 'y')", caller, R"(["y"])"},
        {"dispatchEvent('e', null)", caller, "[]"},
        {"dispatchEvent('e', function () {})", caller, "[]"},
        {"dispatchEvent('e', undefined)", "-1", "[]"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.call);
        clearLines();
        // Runs in the caller's page, since the source is the page that makes the call. The
        // listener's line is read right afterwards, so the event has to reach the other page
        // before evaluate returns.
        eval(QStringLiteral("caller"), QStringLiteral("orrery.") + QLatin1String(row.call));
        // clearLines leaves the errors alone, so an error in one row also fails the rows after it.
        EXPECT_EQ(errors(QStringLiteral("caller")), QStringList());
        // Both values go in with one arg call, so a percent sign in the data would not be taken
        // for a placeholder.
        EXPECT_EQ(lines(QStringLiteral("listener")),
                  QStringList{QStringLiteral(R"({"source":%1,"data":%2})")
                                  .arg(row.source, QLatin1String(row.data))});
    }
}

TEST_F(ScriptApiTest, RemoveEventListenerWithOnlyANameDropsEveryListenerOfThatPageAndName)
{
    // The first list names 'e' once although it has two listeners. Removing the function first
    // from 'e' leaves second, which prints; removing by name alone then leaves the last dispatch
    // nothing to call. The event 'f' survives although its listener is that same function, because
    // removal goes by name.
    open(QStringLiteral("p"),
         QStringLiteral("var first = function () { console.log('first'); };"
                        "var second = function () { console.log('second'); };"
                        "orrery.addEventListener('e', first);"
                        "orrery.addEventListener('e', second);"
                        "orrery.addEventListener('f', first);"
                        "console.log(JSON.stringify(orrery.getAllEventInfo()));"
                        "orrery.removeEventListener('e', first);"
                        "orrery.dispatchEvent('e');"
                        "orrery.removeEventListener('e');"
                        "orrery.dispatchEvent('e');"
                        "console.log(JSON.stringify(orrery.getAllEventInfo()));"));
    EXPECT_EQ(lines(QStringLiteral("p")), (QStringList{R"(["e","f"])", "second", R"(["f"])"}));
    EXPECT_EQ(errors(QStringLiteral("p")), QStringList());
}

TEST_F(ScriptApiTest, EventMethodsGivenTooFewArgumentsAnswerEInvalidArgAndReadNothing)
{
    open(QStringLiteral("p"),
         QStringLiteral("orrery.addEventListener('e', function () { console.log('called'); });"
                        "attempt('addEventListener', ['e']);"
                        "attempt('addEventListener', []);"
                        "attempt('removeEventListener', []);"
                        "attempt('dispatchEvent', []);"
                        "attempt('getAllEventInfo', []);"
                        "orrery.dispatchEvent('e');"));
    const QStringList printed = lines(QStringLiteral("p"));
    ASSERT_EQ(printed.size(), 6);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject answer = QJsonDocument::fromJson(printed[i].toUtf8()).object();
        // Only the hexadecimal code of E_INVALIDARG is looked for, as the wording around it is the
        // engine's.
        EXPECT_TRUE(answer.value("error").toString().contains(QLatin1String("80070057"),
                                                              Qt::CaseInsensitive))
            << printed[i].toStdString();
    }
    EXPECT_EQ(printed[4], QStringLiteral(R"({"answer":["e"]})"));
    // The listener ran once: a refused dispatch that had reached it would have added a seventh
    // line to the six counted above.
    EXPECT_EQ(printed[5], QStringLiteral("called"));
}
