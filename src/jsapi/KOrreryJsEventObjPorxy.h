#pragma once
// Binds one page callback to one watched module or module group. The module's notifier reaches
// the proxy's slot, queued onto the host thread, with (project id, module or group id); the
// slot reads the data as they are then and calls the page's callback with a compact JSON text.
#include <jsvalue/JsVariant.h>

#include <QObject>

class KOrreryJsApiHandle;

class KOrreryJsEventObjPorxy : public QObject
{
    Q_OBJECT
public:
    KOrreryJsEventObjPorxy(KOrreryJsApiHandle *parent, const JsContext &context,
                           const JsVariant &callback);

    const JsContext &context() const { return m_context; }
    const JsVariant &callback() const { return m_callback; }

public slots:
    // Registered as "1onAddWatchEvent(qint64, qint64)"; the parameters carry no names.
    void onAddWatchEvent(qint64, qint64);
    // Registered as "1onSubscribedMoudleGroupUpdated(qint64, qint64)".
    void onSubscribedMoudleGroupUpdated(qint64, qint64);

private:
    // Calls the page's callback with {"code": true, <errorKey>: "", "result": text}.
    void callBack(IJSCallbackInvoker *invoker, const QString &errorKey, const QString &text);

    JsContext m_context;
    JsVariant m_callback;
};
