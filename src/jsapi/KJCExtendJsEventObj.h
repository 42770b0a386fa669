#pragma once
// Events between pages: an extension object offers addEventListener, removeEventListener,
// dispatchEvent and getAllEventInfo, which pass to the engine's event center for its class.
#include "jsapi/KJCExtendJsObj.h"
#include "jsapi/KJCMethodDesc.h"
#include <jsvalue/JsVariant.h>

#include <QList>

template <class T> class KJCExtendJsObj_EventBase : public KJCExtendJsObj<T>
{
public:
    // The engine's event center of this class, fetched once and kept; null without engine.
    IJSEventCenter *eventCenter()
    {
        if (m_eventCenter)
            return m_eventCenter;
        IZEBJSCore *core = vodizod::GetZEBJSCore();
        IJSEventCenterFactory *factory = core ? core->eventCenterFactory() : nullptr;
        if (!factory)
            return nullptr;
        m_eventCenter = factory->eventCenterFor(this->getClassId());
        return m_eventCenter;
    }

    static HRESULT addEventListener(IJSExtentionObject *object, JsContext *context, JsArgList *args,
                                    JsVariant *, JsVariant *exception)
    {
        IJSEventCenter *center = centerOf(object);
        if (!center)
            return E_FAIL;
        if (argCount(args) < 2)
            return E_INVALIDARG;
        return center->addListener(eventName(args), context, &args->args[1], exception);
    }

    // Without a callback every listener of the page and name goes.
    static HRESULT removeEventListener(IJSExtentionObject *object, JsContext *context,
                                       JsArgList *args, JsVariant *, JsVariant *exception)
    {
        IJSEventCenter *center = centerOf(object);
        if (!center)
            return E_FAIL;
        if (argCount(args) < 1)
            return E_INVALIDARG;
        JsVariant callback;
        if (args->count > 1)
            callback = args->args[1];
        return center->removeListener(eventName(args), context, &callback, exception);
    }

    // The event carries the caller's context unless the second argument is an explicit false;
    // a second argument that has no truth value counts as true, as an absent one does.
    static HRESULT dispatchEvent(IJSExtentionObject *object, JsContext *context, JsArgList *args,
                                 JsVariant *, JsVariant *)
    {
        IJSEventCenter *center = centerOf(object);
        if (!center)
            return E_FAIL;
        if (argCount(args) < 1)
            return E_INVALIDARG;
        const JsContext caller = context ? *context : JsContext();
        JsContext source = caller;
        if (args->count >= 2) {
            JsVariant &insidePlugin = args->args[1];
            const bool isBool =
                insidePlugin.type() == VT_BOOL || insidePlugin.changeType(VT_BOOL) == S_OK;
            if (isBool && !insidePlugin.boolValue())
                source = JsContext();
        }
        QList<JsVariant> data;
        for (std::int64_t i = 2; i < args->count; ++i)
            data.append(args->args[i]);
        center->dispatch(eventName(args), &source, data);
        return S_OK;
    }

    static HRESULT getAllEventInfo(IJSExtentionObject *object, JsContext *, JsArgList *,
                                   JsVariant *result, JsVariant *)
    {
        IJSEventCenter *center = centerOf(object);
        if (!center)
            return E_FAIL;
        return center->allEventInfo(result);
    }

private:
    static IJSEventCenter *centerOf(IJSExtentionObject *object)
    {
        return static_cast<KJCExtendJsObj_EventBase *>(object)->eventCenter();
    }
    static std::int64_t argCount(const JsArgList *args)
    {
        return args && args->args ? args->count : 0;
    }
    static QString eventName(JsArgList *args) { return args->args[0].toQString(); }

    IJSEventCenter *m_eventCenter = nullptr;
};

// Adds the four event methods to a class's members, after the class's own.
template <class T> class KJCExtendJsEventObj : public KJCExtendJsObj_EventBase<T>
{
    using Base = KJCExtendJsObj_EventBase<T>;

public:
    static void addEventMethods(IJSClassRegistry *registry, JsMemberList &list)
    {
        kjcAddMethod(registry, list, u"addEventListener", s_addEventListener);
        kjcAddMethod(registry, list, u"removeEventListener", s_removeEventListener);
        kjcAddMethod(registry, list, u"dispatchEvent", s_dispatchEvent);
        kjcAddMethod(registry, list, u"getAllEventInfo", s_getAllEventInfo);
    }

private:
    static inline JsParamDesc s_eventName{VT_BSTR, 0, u"eventName", nullptr};
    static inline JsParamDesc s_callback{VT_VARIANT, 0, u"callback", nullptr};
    static inline JsParamDesc s_optionalCallback{VT_VARIANT, 1, u"callback", nullptr};
    static inline JsParamDesc s_insidePlugin{VT_BOOL, 1, u"isInsidePlugin", nullptr};
    static inline JsParamDesc s_eventData{VT_VARIANT, 2, nullptr, nullptr};

    static inline KJCMethodDesc<2> s_addEventListener{{0, VT_EMPTY, &Base::addEventListener, 2},
                                                      {&s_eventName, &s_callback}};
    static inline KJCMethodDesc<2> s_removeEventListener{
        {0, VT_EMPTY, &Base::removeEventListener, 2}, {&s_eventName, &s_optionalCallback}};
    static inline KJCMethodDesc<3> s_dispatchEvent{{0, VT_EMPTY, &Base::dispatchEvent, 3},
                                                   {&s_eventName, &s_insidePlugin, &s_eventData}};
    static inline KJCMethodDesc<0> s_getAllEventInfo{{0, VT_SAFEARRAY, &Base::getAllEventInfo, 0}};
};
