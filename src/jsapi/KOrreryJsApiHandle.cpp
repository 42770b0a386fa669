#include "jsapi/KOrreryJsApiHandle.h"

#include "engine/KPallexManagerImpl.h"
#include "jsapi/KJSONValue.h"
#include "jsapi/KOrreryJsEventObjPorxy.h"
#include <jsvalue/JsVariant.h>

#include <KPallexData.h>
#include <KPallexDataEx.h>

#include <memory>

namespace {

KPallexManager *g_manager = nullptr;

const QString kAddWatchSlot = QStringLiteral("1onAddWatchEvent(qint64, qint64)");
const QString kGroupSlot = QStringLiteral("1onSubscribedMoudleGroupUpdated(qint64, qint64)");

struct ReleaseJson
{
    void operator()(IJSONValue *object) const { object->Release(); }
};
using JsonObject = std::unique_ptr<IJSONValue, ReleaseJson>;

enum class IdRead
{
    Missing,
    NotANumber,
    Number
};

IdRead readId(IJSONValue *object, const QString &key, qint64 *id)
{
    JsVariant value;
    if (object->getItem(key, &value) != S_OK)
        return IdRead::Missing;
    if (value.type() != VT_I8 && value.changeType(VT_I8) != S_OK)
        return IdRead::NotANumber;
    *id = value.int64Value();
    return IdRead::Number;
}

// Missing gives -1 and not a number 0: both read the default project.
qint64 readProjectId(IJSONValue *object)
{
    qint64 id = 0;
    switch (readId(object, QStringLiteral("projectid"), &id)) {
    case IdRead::Missing:
        return -1;
    case IdRead::NotANumber:
        return 0;
    case IdRead::Number:
        return id;
    }
    return 0;
}

bool readChildId(IJSONValue *object, qint64 *childId)
{
    return readId(object, QStringLiteral("childid"), childId) == IdRead::Number && *childId > 0;
}

std::int64_t argCount(const JsArgList *args)
{
    return args && args->args ? args->count : 0;
}

JsonObject objectView(JsArgList *args)
{
    return JsonObject(args->args[0].asJsonValue());
}

HRESULT refuse(JsVariant *exception, const char *text)
{
    if (exception)
        exception->setString(QString::fromLatin1(text));
    return S_FALSE;
}

// The text of the first failed check of a module-group method's ids, or null.
const char *readGroupIds(IJSONValue *object, qint64 *projectId, qint64 *moduleGroupId)
{
    const IdRead project = readId(object, QStringLiteral("projectID"), projectId);
    if (project == IdRead::Missing)
        return "the first param isn't projectID";
    if (project == IdRead::NotANumber || *projectId <= 0)
        return "projectID must be greater than 0";
    const IdRead group = readId(object, QStringLiteral("moduleGroupID"), moduleGroupId);
    if (group == IdRead::Missing)
        return "the second param isn't moduleGroupID";
    if (group == IdRead::NotANumber || *moduleGroupId <= 0)
        return "moduleGroupID must be greater than 0";
    return nullptr;
}

// A key of every result object, its BSTR made once and shared by all their key entries.
class ResultKey
{
public:
    explicit ResultKey(const QString &name) : m_name(name), m_entry(name) {}
    void set(KJSONValue *object, const JsVariant &value) const
    {
        object->setItem(m_name, m_entry, value);
    }

private:
    const QString m_name;
    const JsVariant m_entry;
};

KOrreryJsEventObjPorxy *makeProxy(KOrreryJsApiHandle *handle, const JsContext *context,
                                  const JsVariant &callback)
{
    return new KOrreryJsEventObjPorxy(handle, context ? *context : JsContext(), callback);
}

} // namespace

KOrreryJsApiHandle::KOrreryJsApiHandle(QObject *parent) : QObject(parent) {}

KPallexManager *KOrreryJsApiHandle::manager()
{
    return g_manager ? g_manager : KPallexManagerImpl::instance();
}

void KOrreryJsApiHandle::setManager(KPallexManager *manager)
{
    g_manager = manager;
}

KOrreryJsApiHandle *KOrreryJsApiHandle::instance()
{
    return manager()->jsApiHandle();
}

HRESULT KOrreryJsApiHandle::addWatch(JsContext *context, JsArgList *args, JsVariant *result,
                                     JsVariant *exception)
{
    if (argCount(args) != 2)
        return refuse(exception, "arg must 2");
    const JsonObject object = objectView(args);
    if (!object)
        return refuse(exception, "first arg must json object");
    qint64 childId = 0;
    if (!readChildId(object.get(), &childId))
        return refuse(exception, "childId must > 0");
    KOrreryJsEventObjPorxy *proxy = makeProxy(this, context, args->args[1]);
    const qint64 projectId = readProjectId(object.get());
    // A project id that is not a usable number reads the default project, so the watch goes
    // there too: project 0 is never routed and the page's callback would never come.
    if (projectId > 0)
        manager()->addWatch(projectId, childId, proxy, kAddWatchSlot);
    else
        manager()->addWatch(childId, proxy, kAddWatchSlot);
    makeJsResult(result, true, QStringLiteral(""), getWatchData(projectId, childId));
    return S_OK;
}

HRESULT KOrreryJsApiHandle::getData(JsContext *, JsArgList *args, JsVariant *result,
                                    JsVariant *exception)
{
    if (argCount(args) != 1)
        return refuse(exception, "arg must 1 arg is json object");
    const JsonObject object = objectView(args);
    if (!object)
        return refuse(exception, "arg must a json object");
    const qint64 projectId = readProjectId(object.get());
    qint64 childId = 0;
    if (!readChildId(object.get(), &childId))
        return refuse(exception, "childId must > 0");
    makeJsResult(result, true, QStringLiteral(""), getWatchData(projectId, childId));
    return S_OK;
}

HRESULT KOrreryJsApiHandle::getMostApplicableDataUnderModuleGroup(JsContext *, JsArgList *args,
                                                                  JsVariant *result,
                                                                  JsVariant *exception)
{
    if (argCount(args) != 1)
        return refuse(exception, "accept only 1 argument");
    const JsonObject object = objectView(args);
    if (!object)
        return refuse(exception, "the argument type isn't a json object");
    qint64 projectId = 0;
    qint64 moduleGroupId = 0;
    if (const char *refusal = readGroupIds(object.get(), &projectId, &moduleGroupId))
        return refuse(exception, refusal);
    makeJsResult(result, true, QStringLiteral(""), getModuleGroupData(projectId, moduleGroupId));
    return S_OK;
}

HRESULT KOrreryJsApiHandle::subscribeMostApplicableDataUnderModuleGroup(JsContext *context,
                                                                        JsArgList *args,
                                                                        JsVariant *,
                                                                        JsVariant *exception)
{
    if (argCount(args) != 2)
        return refuse(exception, "only accept 2 args");
    const JsonObject object = objectView(args);
    if (!object)
        return refuse(exception, "the first arg isn't a json object");
    qint64 projectId = 0;
    qint64 moduleGroupId = 0;
    if (const char *refusal = readGroupIds(object.get(), &projectId, &moduleGroupId))
        return refuse(exception, refusal);
    KOrreryJsEventObjPorxy *proxy = makeProxy(this, context, args->args[1]);
    manager()->addWatch(projectId, moduleGroupId, proxy, kGroupSlot);
    return S_OK;
}

QString KOrreryJsApiHandle::getWatchData(qint64 projectId, qint64 childId)
{
    const QSharedPointer<KPallexDataEx> data =
        projectId > 0 ? manager()->getDataEx(projectId, childId) : manager()->getDataEx(childId);
    const QSharedPointer<KPallexData> node = data ? data->data() : nullptr;
    return node ? node->toJsonString() : QStringLiteral("");
}

QString KOrreryJsApiHandle::getModuleGroupData(qint64 projectId, qint64 moduleGroupId)
{
    const QSharedPointer<KPallexData> group = manager()->getData(projectId, moduleGroupId);
    if (!group || !group->isGroup() || group->children().isEmpty())
        return QStringLiteral("");
    const QSharedPointer<KPallexData> first = group->children().first();
    return first && !first->isGroup() ? first->toJsonString() : QStringLiteral("");
}

void KOrreryJsApiHandle::makeJsResult(JsVariant *result, bool code, const QString &errormsg,
                                      const QString &text)
{
    static const ResultKey codeKey(QStringLiteral("code"));
    static const ResultKey errormsgKey(QStringLiteral("errormsg"));
    static const ResultKey resultKey(QStringLiteral("result"));
    // The methods' error text is always empty: one empty BSTR serves them all.
    static const JsVariant emptyText(QStringLiteral(""));
    auto *object = new KJSONValue;
    object->reserve(3);
    codeKey.set(object, JsVariant(code));
    errormsgKey.set(object,
                    errormsg.isEmpty() && !errormsg.isNull() ? emptyText : JsVariant(errormsg));
    resultKey.set(object, JsVariant(text));
    if (!result) {
        object->Release();
        return;
    }
    // The builder's reference goes to the result.
    result->takeObject(object);
}
