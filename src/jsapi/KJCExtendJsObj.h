#pragma once
// The base of an extension object: what the engine reads and sets on it (owner, flags) and the
// routing of its member calls through the engine's class registry. The engine calls on the host
// thread only; the class's id and member map are per class, made once.
#include <jsvalue/KJCExtensionKit.h>

#include <vodizod/jscore.h>

class KJCExtentionObjBase : public KJCUnknownWarp<IJSExtentionObject>
{
public:
    void *getOwner() override { return m_owner; }
    void setOwner(void *owner) override { m_owner = owner; }
    void getFlags(std::uint32_t *flags) override
    {
        if (flags)
            *flags = m_flags;
    }
    void setFlags(std::uint32_t flags) override { m_flags = flags; }

protected:
    bool answers(REFIID iid) const override { return iid == IID_IJSExtentionObject; }
    // An extension object lives for the whole process, held by the module's own reference: a
    // host that gives back more references than it took does not end it.
    void onLastRelease() override {}

private:
    void *m_owner = nullptr;
    std::uint32_t m_flags = 0;
};

// T adds its members with `static void addMembers(IJSClassRegistry *, JsMemberList &)`.
template <class T> class KJCExtendJsObj : public KJCExtentionObjBase
{
public:
    HRESULT getClassId() override
    {
        if (s_classId >= 0)
            return s_classId;
        IZEBJSCore *core = vodizod::GetZEBJSCore();
        IJSClassIdSource *source = core ? core->classIdSource() : nullptr;
        if (!source)
            return E_FAIL;
        s_classId = source->newClassId(0);
        return s_classId;
    }

    HRESULT getClassInfo(std::intptr_t value, JsClassInfo *out) override
    {
        JsClassMemberMap &map = classMemberMap();
        IZEBJSCore *core = vodizod::GetZEBJSCore();
        IJSClassRegistry *registry = core ? core->classRegistry() : nullptr;
        if (!registry)
            return E_FAIL;
        if (map.empty()) {
            JsMemberList list;
            T::addMembers(registry, list);
            registry->buildClassMap(list, map);
        }
        if (IJSExtensionHook *hook = core->extensionHook()) {
            JsClassMemberMap replacement;
            if (hook->overrideClassInfo(QStringLiteral(""), value, map, replacement))
                return registry->answerClassInfo(replacement, out);
        }
        return registry->answerClassInfo(map, out);
    }

    HRESULT callMethod(JsContext *context, std::int32_t memberId, JsArgList *args,
                       JsVariant *result, std::intptr_t extra, JsVariant *exception) override
    {
        IZEBJSCore *core = vodizod::GetZEBJSCore();
        if (!core || !core->classRegistry())
            return E_FAIL;
        const JsMemberRecord *record = member(core, context, memberId, JsMemberKind::Method);
        if (!record || !record->method)
            return DISP_E_MEMBERNOTFOUND;
        const HRESULT status = record->method(this, context, args, result, exception);
        core->classRegistry()->afterCall(context, result, extra);
        return status;
    }

    HRESULT getProperty(JsContext *context, std::int32_t memberId, std::intptr_t extra,
                        JsVariant *value, JsVariant *tail) override
    {
        IZEBJSCore *core = vodizod::GetZEBJSCore();
        if (!core || !core->classRegistry())
            return E_FAIL;
        const JsMemberRecord *record = member(core, context, memberId, JsMemberKind::PropertyRead);
        if (!record || !record->property)
            return DISP_E_MEMBERNOTFOUND;
        const HRESULT status = record->property(this, context, value, tail);
        core->classRegistry()->afterCall(context, value, extra);
        return status;
    }

    HRESULT putProperty(JsContext *context, std::int32_t memberId, JsVariant *value,
                        JsVariant *tail) override
    {
        return invokeMember(context, memberId, JsMemberKind::PropertyWrite, value, tail);
    }

    HRESULT invokeMember(JsContext *context, std::int32_t memberId, JsMemberKind kind,
                         JsVariant *first, JsVariant *second)
    {
        IZEBJSCore *core = vodizod::GetZEBJSCore();
        if (!core || !core->classRegistry())
            return E_FAIL;
        const JsMemberRecord *record = member(core, context, memberId, kind);
        if (!record || !record->property)
            return DISP_E_MEMBERNOTFOUND;
        return record->property(this, context, first, second);
    }

    // Filled once by the first getClassInfo that finds the engine.
    static JsClassMemberMap &classMemberMap()
    {
        static JsClassMemberMap map;
        return map;
    }

private:
    // The registry's record of a member, traced by the engine's hook; null when there is none,
    // and then no member runs.
    static const JsMemberRecord *member(IZEBJSCore *core, JsContext *context, std::int32_t memberId,
                                        JsMemberKind kind)
    {
        const JsMemberRecord *record =
            core->classRegistry()->findMember(classMemberMap(), memberId, kind);
        if (!record)
            return nullptr;
        if (IJSExtensionHook *hook = core->extensionHook())
            hook->traceCall(QStringLiteral(""), context, record);
        return record;
    }

    static inline std::int32_t s_classId = -1;
};
