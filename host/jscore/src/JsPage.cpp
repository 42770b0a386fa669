/*
 * Runs one script in its own QJSEngine and carries calls both ways across its edge. A member
 * function made in addGlobal goes through the bridge to callMember, which converts the arguments,
 * calls the extension object and converts its answer. In the other direction callFunction turns a
 * handle back into a function and calls it through the runner. The runner and the console are made
 * in the constructor, before run can execute page code.
 */
#include "JsPage.h"

#include <QQmlEngine>

namespace {

// Kept in the page's closures, captured before the page's own code can replace what they use.
// `run` evaluates code in the global scope and `invoke` calls a function; either answers the
// thrown value in an array when the code throws, so that a thrown non-Error is seen too.
const char runnerScript[] = R"JS((function () {
    var globalEval = eval;
    var apply = Function.prototype.apply;
    return {
        run: function (code) {
            try { globalEval(code); } catch (e) { return [e]; }
        },
        invoke: function (f, self, args) {
            try { apply.call(f, self, args); } catch (e) { return [e]; }
        }
    };
}))JS";

// Each argument goes through String before the join, as join alone would turn null into nothing:
// log("a", 1, null) gives "a 1 null".
const char consoleScript[] = R"JS((function (bridge) {
    var join = Array.prototype.join;
    var map = Array.prototype.map;
    return {
        log: function () { bridge.log(join.call(map.call(arguments, String), " ")); }
    };
}))JS";

// The count comes along: the script reads it far cheaper than the bridge could.
const char memberScript[] = R"JS((function (bridge, object, member, thrown) {
    return function () {
        var result = bridge.call(object, member, arguments.length, arguments);
        if (result === thrown)
            throw bridge.takeThrown();
        return result;
    };
}))JS";

} // namespace

QJSValue JsPageBridge::call(int object, int member, int count, const QJSValue &args)
{
    return m_page.callMember(object, member, count, args);
}

QJSValue JsPageBridge::takeThrown()
{
    return m_page.takeThrown();
}

void JsPageBridge::log(const QString &text)
{
    m_page.log(text);
}

JsPage::JsPage(const QString &name, std::int32_t number)
    : m_name(name), m_number(number), m_bridge(*this), m_values(m_engine, number),
      m_thrownMark(m_engine.newObject())
{
    // The page owns the bridge, not the script's collector.
    QQmlEngine::setObjectOwnership(&m_bridge, QQmlEngine::CppOwnership);
    m_runner = m_engine.evaluate(QLatin1String(runnerScript)).call();
    const QJSValue bridge = m_engine.newQObject(&m_bridge);
    m_engine.globalObject().setProperty(
        QStringLiteral("console"), m_engine.evaluate(QLatin1String(consoleScript)).call({bridge}));
}

void JsPage::addGlobal(const QString &name, IJSExtentionObject *object, const JsClassInfo &info)
{
    // The index is fixed into each member function below, so m_objects may only grow at its end;
    // removing or reordering entries would send calls to the wrong object. The pointers are not
    // owned here.
    const int index = int(m_objects.size());
    m_objects.push_back(object);
    QJSValue makeMember = m_engine.evaluate(QLatin1String(memberScript));
    const QJSValue bridge = m_engine.newQObject(&m_bridge);
    QJSValue global = m_engine.newObject();
    for (const JsMemberRecord &member : info.members) {
        if (member.kind != JsMemberKind::Method || member.name.empty())
            continue;
        global.setProperty(QString::fromStdU16String(member.name),
                           makeMember.call({bridge, index, member.id, m_thrownMark}));
    }
    m_engine.globalObject().setProperty(name, global);
}

void JsPage::run(const QString &code)
{
    // The runner drops the value of the code itself, so a script that ends in an array is not
    // mistaken for one that threw. A script doing "throw 5" answers [5], and "5" is reported.
    report(m_runner.property(QStringLiteral("run")).call({code}));
}

void JsPage::report(const QJSValue &outcome)
{
    // The runner answers [thrown] when the code threw; the engine itself answers an error
    // when it could not run the code at all.
    if (outcome.isError())
        emit uncaughtError(outcome.toString());
    else if (outcome.isArray())
        emit uncaughtError(outcome.property(0).toString());
}

bool JsPage::callFunction(std::int64_t handle, const std::vector<const JsVariant *> &args,
                          const QJSValue &thisObject)
{
    // Tested before the arguments are converted, so that nothing is made in the page for a handle
    // that cannot be called.
    if (!m_values.functionOf(handle).isCallable())
        return false;
    return callFunction(handle, m_values.toScriptList(args), thisObject);
}

bool JsPage::callFunction(std::int64_t handle, const QJSValue &args, const QJSValue &thisObject)
{
    // This copy holds the function during the call, even if the function removes its own listener.
    const QJSValue function = m_values.functionOf(handle);
    if (!function.isCallable())
        return false;
    // True below means that the function was called, not that it succeeded: what it throws is only
    // reported.
    report(m_runner.property(QStringLiteral("invoke")).call({function, thisObject, args}));
    return true;
}

QJSValue JsPage::eventThis(std::int32_t sourcePage)
{
    QJSValue self = m_engine.newObject();
    // JsEventCenter::dispatch passes -1 when the event has no source page, and the listener then
    // sees that number.
    self.setProperty(QStringLiteral("source"), sourcePage);
    return self;
}

QJSValue JsPage::callMember(int object, int member, int count, const QJSValue &args)
{
    if (object < 0 || object >= int(m_objects.size()))
        return QJSValue();
    JsArgs converted;
    JsValueBridge::Failure failure;
    // Reading the arguments can fail in two ways: page code threw meanwhile, or the bridge refused
    // a value. The first must hand on the very value thrown, which may be no Error at all, so it
    // travels beside the mark; the second becomes an ordinary error with the refusal's text.
    if (!m_values.toArguments(args, count, &converted, &failure)) {
        if (failure.threw) {
            // One slot is enough because the member's function fetches the value as soon as it
            // sees the mark.
            m_thrown = failure.thrown;
            return m_thrownMark;
        }
        m_engine.throwError(QJSValue::GenericError, failure.refusal);
        return QJSValue();
    }
    JsContext context = this->context();
    // The list only points into converted, which therefore has to stay unchanged until callMethod
    // returns. Its length is that of the converted arguments, not the count the script gave.
    JsArgList list{std::int64_t(converted.size()), converted.data()};
    JsVariant result;
    JsVariant exception;
    const HRESULT status =
        m_objects[size_t(object)]->callMethod(&context, member, &list, &result, 0, &exception);
    // Compared with S_OK itself: S_FALSE is no failure code by COM's rules, yet here it means a
    // refusal explained in exception.
    if (status == S_OK)
        return m_values.toScript(result);
    // The script sees the error once this call returns, so the empty value below never serves as a
    // result.
    m_engine.throwError(QJSValue::GenericError, status == S_FALSE
                                                    ? JsValueBridge::text(exception)
                                                    : JsValueBridge::statusText(status));
    return QJSValue();
}

QJSValue JsPage::takeThrown()
{
    QJSValue thrown = m_thrown;
    // Cleared so that the page does not keep the thrown value alive; a second take gives
    // undefined.
    m_thrown = QJSValue();
    return thrown;
}
