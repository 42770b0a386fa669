#pragma once
// The object on which the script API's data methods run and the parent of every event proxy.
// The manager makes the one handle of the process. Everything here runs on the host thread.
#include <vodizod/jscore.h>

#include <QObject>
#include <QString>

class JsVariant;
class KPallexManager;

class KOrreryJsApiHandle : public QObject
{
    Q_OBJECT
public:
    explicit KOrreryJsApiHandle(QObject *parent = nullptr);

    // The handle of the manager the script API reads through, or null.
    static KOrreryJsApiHandle *instance();
    // That manager: the process-wide one unless another was set.
    static KPallexManager *manager();
    static void setManager(KPallexManager *manager);

    // The data methods. Each answers S_OK, or S_FALSE with the refusal's text in `exception`
    // and `result` untouched.
    HRESULT addWatch(JsContext *context, JsArgList *args, JsVariant *result, JsVariant *exception);
    HRESULT getData(JsContext *context, JsArgList *args, JsVariant *result, JsVariant *exception);
    HRESULT getMostApplicableDataUnderModuleGroup(JsContext *context, JsArgList *args,
                                                  JsVariant *result, JsVariant *exception);
    HRESULT subscribeMostApplicableDataUnderModuleGroup(JsContext *context, JsArgList *args,
                                                        JsVariant *result, JsVariant *exception);

    // The module's values as compact JSON text; a project id of 0 or less reads the manager's
    // default project. The empty text when there are no data.
    static QString getWatchData(qint64 projectId, qint64 childId);
    // The values of the group's first child when that child is a module; else the empty text.
    static QString getModuleGroupData(qint64 projectId, qint64 moduleGroupId);
    // A result object {"code", "errormsg", "result"} held by `result`.
    static void makeJsResult(JsVariant *result, bool code, const QString &errormsg,
                             const QString &text);
};
