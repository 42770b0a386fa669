#include "jsapi/KJObjOrrery.h"

#include "jsapi/KOrreryJsApiHandle.h"

namespace {

using HandleBody = HRESULT (KOrreryJsApiHandle::*)(JsContext *, JsArgList *, JsVariant *,
                                                   JsVariant *);

// A data method runs on the script handle; without one it answers S_FALSE and writes nothing.
template <HandleBody Body>
HRESULT jsMethodThunk(IJSExtentionObject *, JsContext *context, JsArgList *args, JsVariant *result,
                      JsVariant *exception)
{
    KOrreryJsApiHandle *handle = KOrreryJsApiHandle::instance();
    if (!handle)
        return S_FALSE;
    return (handle->*Body)(context, args, result, exception);
}

JsParamDesc watchIds{VT_VARIANT, 2, u"addWatch projectid or childid", nullptr};
JsParamDesc watchCallback{VT_VARIANT, 2, u"function address for reviece data", nullptr};
JsParamDesc dataIds{VT_VARIANT, 2, nullptr, nullptr};
JsParamDesc subscribedGroup{VT_VARIANT, 2, u"subscribe a moudle group", nullptr};
JsParamDesc groupCallback{VT_VARIANT, 2, u"function address for reviecing data", nullptr};

KJCMethodDesc<2> addWatchMethod{
    {0x40, VT_UNKNOWN, &jsMethodThunk<&KOrreryJsApiHandle::addWatch>, 2},
    {&watchIds, &watchCallback}};
KJCMethodDesc<1> getDataMethod{{0x40, VT_UNKNOWN, &jsMethodThunk<&KOrreryJsApiHandle::getData>, 1},
                               {&dataIds}};
KJCMethodDesc<1> groupDataMethod{
    {0x40, VT_UNKNOWN, &jsMethodThunk<&KOrreryJsApiHandle::getMostApplicableDataUnderModuleGroup>,
     1},
    {&dataIds}};
KJCMethodDesc<2> subscribeGroupMethod{
    {0x40, VT_UNKNOWN,
     &jsMethodThunk<&KOrreryJsApiHandle::subscribeMostApplicableDataUnderModuleGroup>, 2},
    {&subscribedGroup, &groupCallback}};

// Set at load; cleared by the first onFirstUse that finds the script handle.
bool g_firstUse = true;

} // namespace

KJObjOrrery *KJObjOrrery::instance()
{
    static KJObjOrrery object;
    return &object;
}

HRESULT KJObjOrrery::createJsApiObject(std::intptr_t a0, std::intptr_t a1)
{
    KJObjOrrery *object = instance();
    object->setFlags(3);
    object->AddRef();
    IZEBJSCore *core = vodizod::GetZEBJSCore();
    IJSClassRegistry *registry = core ? core->classRegistry() : nullptr;
    if (!registry)
        return E_FAIL;
    registry->registerObject(object, a0, a1, 0);
    return S_OK;
}

void KJObjOrrery::addMembers(IJSClassRegistry *registry, JsMemberList &list)
{
    kjcAddMethod(registry, list, u"addWatch", addWatchMethod);
    kjcAddMethod(registry, list, u"getData", getDataMethod);
    kjcAddMethod(registry, list, u"getMostApplicableDataUnderModuleGroup", groupDataMethod);
    kjcAddMethod(registry, list, u"subscribeMostApplicableDataUnderModuleGroup",
                 subscribeGroupMethod);
    addEventMethods(registry, list);
}

void KJObjOrrery::onFirstUse()
{
    if (g_firstUse && KOrreryJsApiHandle::instance())
        g_firstUse = false;
}

extern "C" JsExtensionFactory GetExtensionJsApiObj()
{
    return &KJObjOrrery::createJsApiObject;
}
