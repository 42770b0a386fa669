// Result objects as a page receives them from the host's engine: whatever keys and nesting each
// result has, in whatever order results of different shapes come.
#include "JsApiTestSupport.h"

#include "jsapi/KJCExtendJsObj.h"
#include "jsapi/KJCMethodDesc.h"
#include "jsapi/KJSONValue.h"

#include <vector>

using jsapi::ScriptApiTest;

namespace {

// An extension object whose one method answers a copy of the page's argument object.
class EchoObject : public KJCExtendJsObj<EchoObject>
{
public:
    static void addMembers(IJSClassRegistry *registry, JsMemberList &list)
    {
        static JsParamDesc object{VT_VARIANT, 2, nullptr, nullptr};
        static KJCMethodDesc<1> echo{{0x40, VT_UNKNOWN, &echoMethod, 1}, {&object}};
        kjcAddMethod(registry, list, u"echo", echo);
    }
    void onFirstUse() override {}

private:
    static HRESULT echoMethod(IJSExtentionObject *, JsContext *, JsArgList *args, JsVariant *result,
                              JsVariant *)
    {
        IJSONValue *argument = args->args[0].asJsonValue();
        const std::int32_t count = argument->count();
        std::vector<JsVariant> keys(static_cast<std::size_t>(count));
        std::vector<JsVariant> values(static_cast<std::size_t>(count));
        argument->getItems(count, keys.data(), values.data());
        auto *copy = new KJSONValue;
        for (std::size_t i = 0; i < keys.size(); ++i)
            copy->setItem(keys[i].stringValue(), values[i]);
        argument->Release();
        result->takeObject(copy);
        return S_OK;
    }
};

TEST_F(ScriptApiTest, ResultsOfDifferentShapesInTurnEachKeepTheirOwnKeys)
{
    // Made once: the engine's registry may hold it for as long as the process.
    static EchoObject echo;
    ASSERT_EQ(vodizod::GetZEBJSCore()->classRegistry()->registerObject(
                  &echo, reinterpret_cast<std::intptr_t>(u"echo"), 0, 0),
              S_OK);
    open(QStringLiteral("p"), QStringLiteral("function show(o) { "
                                             "console.log(JSON.stringify(echo.echo(o))); }"));
    const char *const shapes[][2] = {
        {"{b: 1, a: 2}", R"({"a":2,"b":1})"},
        {"{a: 1, c: 2}", R"({"a":1,"c":2})"},
        {"{c: 1}", R"({"c":1})"},
        {"{a: 1, b: {b: 2, z: {a: 3}}, c: 4}", R"({"a":1,"b":{"b":2,"z":{"a":3}},"c":4})"},
        {"{b: 1, a: 2}", R"({"a":2,"b":1})"},
        {"{}", "{}"},
        {"{aa: 1, a: 2}", R"({"a":2,"aa":1})"},
    };
    for (const auto &shape : shapes) {
        clearLines();
        eval(QStringLiteral("p"), QStringLiteral("show(%1)").arg(QLatin1String(shape[0])));
        EXPECT_EQ(lines(QStringLiteral("p")), QStringList{QLatin1String(shape[1])}) << shape[0];
    }
    m_engine->closePage(QStringLiteral("p"));
}

} // namespace
