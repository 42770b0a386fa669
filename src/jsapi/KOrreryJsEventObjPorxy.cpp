/*
 * Turns a store notice into one call of a page's callback. Each slot first obtains the engine's
 * invoker, then reads the current text through the static functions of KOrreryJsApiHandle and
 * passes both to callBack, which uses the context and callback kept since construction.
 */
#include "jsapi/KOrreryJsEventObjPorxy.h"

#include "jsapi/KOrreryJsApiHandle.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace {

IJSCallbackInvoker *callbackInvoker()
{
    IZEBJSCore *core = vodizod::GetZEBJSCore();
    return core ? core->callbackInvoker() : nullptr;
}

} // namespace

KOrreryJsEventObjPorxy::KOrreryJsEventObjPorxy(KOrreryJsApiHandle *parent, const JsContext &context,
                                               const JsVariant &callback)
    : QObject(parent), m_context(context), m_callback(callback)
{
}

void KOrreryJsEventObjPorxy::onAddWatchEvent(qint64 projectId, qint64 childId)
{
    // Without an engine the notice is dropped, and there is nothing to read the data for.
    IJSCallbackInvoker *invoker = callbackInvoker();
    if (!invoker)
        return;
    callBack(invoker, QStringLiteral("errormsg"),
             KOrreryJsApiHandle::getWatchData(projectId, childId));
}

void KOrreryJsEventObjPorxy::onSubscribedMoudleGroupUpdated(qint64 projectId, qint64 moduleGroupId)
{
    IJSCallbackInvoker *invoker = callbackInvoker();
    // Besides the engine, this slot needs a live handle; without either the notice is dropped
    // before any data are read.
    if (!invoker || !KOrreryJsApiHandle::instance())
        return;
    // The key is spelled "error_msg" here but "errormsg" in the other slot; pages see these names,
    // so merging them changes what callbacks receive.
    callBack(invoker, QStringLiteral("error_msg"),
             KOrreryJsApiHandle::getModuleGroupData(projectId, moduleGroupId));
}

void KOrreryJsEventObjPorxy::callBack(IJSCallbackInvoker *invoker, const QString &errorKey,
                                      const QString &text)
{
    // The text goes in as a JSON string, not as nested JSON: {"a":1} arrives as
    // "result":"{\"a\":1}", so a page has to parse it a second time.
    const QVariantMap message{{QStringLiteral("code"), true},
                              {errorKey, QStringLiteral("")},
                              {QStringLiteral("result"), text}};
    const QString json = QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact));
    JsVariant argument;
    argument.setString(json);
    invoker->invoke(&m_context, &m_callback, &argument, 1, 0, nullptr);
}
