#pragma once
// The engine's class registry: the extension objects registered under their global names, and
// the member lists and maps they build through it.
#include <vodizod/jscore.h>

#include <QString>

#include <vector>

class JsClassRegistry final : public IJSClassRegistry
{
public:
    struct Entry
    {
        QString name;
        IJSExtentionObject *object = nullptr;
    };

    HRESULT registerObject(IJSExtentionObject *object, std::intptr_t a0, std::intptr_t a1,
                           std::intptr_t reserved) override;
    HRESULT afterCall(JsContext *context, JsVariant *value, std::intptr_t extra) override;
    HRESULT buildClassMap(const JsMemberList &list, JsClassMemberMap &map) override;
    HRESULT answerClassInfo(const JsClassMemberMap &map, JsClassInfo *out) override;
    const JsMemberRecord *findMember(const JsClassMemberMap &map, std::int32_t id,
                                     JsMemberKind kind) override;
    HRESULT addMember(JsMemberList &list, const char16_t *name, std::intptr_t reserved,
                      const JsMethodDesc *desc, std::size_t descSize) override;

    // In the order they were first registered; a name registered again keeps its place.
    const std::vector<Entry> &entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};
