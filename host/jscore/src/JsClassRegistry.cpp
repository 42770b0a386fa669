#include "JsClassRegistry.h"

namespace {

// A descriptor's texts come from the object's own static data; bounded so that a text without
// its NUL cannot run on.
constexpr std::size_t kMaxMemberText = 1024;

std::u16string boundedText(const char16_t *text)
{
    if (text == nullptr)
        return std::u16string();
    std::size_t length = 0;
    while (length < kMaxMemberText && text[length] != u'\0')
        ++length;
    return std::u16string(text, length);
}

} // namespace

HRESULT JsClassRegistry::registerObject(IJSExtentionObject *object, std::intptr_t a0, std::intptr_t,
                                        std::intptr_t)
{
    // a0 is the global name the engine handed to the object's factory.
    const QString name =
        QString::fromStdU16String(boundedText(reinterpret_cast<const char16_t *>(a0)));
    if (object == nullptr || name.isEmpty())
        return E_INVALIDARG;
    for (Entry &entry : m_entries) {
        if (entry.name == name) {
            entry.object = object;
            return S_OK;
        }
    }
    m_entries.push_back({name, object});
    return S_OK;
}

HRESULT JsClassRegistry::afterCall(JsContext *, JsVariant *, std::intptr_t)
{
    return S_OK;
}

HRESULT JsClassRegistry::buildClassMap(const JsMemberList &list, JsClassMemberMap &map)
{
    // Member ids follow the order of the list, from 1.
    std::int32_t id = 0;
    for (const JsMemberRecord &member : list.members) {
        JsMemberRecord record = member;
        record.id = ++id;
        map[record.id] = std::move(record);
    }
    return S_OK;
}

HRESULT JsClassRegistry::answerClassInfo(const JsClassMemberMap &map, JsClassInfo *out)
{
    if (out == nullptr)
        return E_POINTER;
    out->members.clear();
    out->members.reserve(map.size());
    for (const auto &member : map)
        out->members.push_back(member.second);
    return S_OK;
}

const JsMemberRecord *JsClassRegistry::findMember(const JsClassMemberMap &map, std::int32_t id,
                                                  JsMemberKind kind)
{
    const auto found = map.find(id);
    if (found == map.end() || found->second.kind != kind)
        return nullptr;
    return &found->second;
}

HRESULT JsClassRegistry::addMember(JsMemberList &list, const char16_t *name, std::intptr_t,
                                   const JsMethodDesc *desc, std::size_t descSize)
{
    if (name == nullptr || desc == nullptr || desc->function == nullptr ||
        descSize != jsMethodDescSize(desc->paramCount))
        return E_INVALIDARG;
    JsMemberRecord record;
    record.kind = JsMemberKind::Method;
    record.name = boundedText(name);
    record.flags = desc->flags;
    record.resultType = desc->resultType;
    record.method = desc->function;
    JsParamDesc *const *params = jsMethodParams(desc);
    for (std::uint32_t i = 0; i < desc->paramCount; ++i) {
        if (params[i] == nullptr)
            return E_INVALIDARG;
        // The text pointer stays the object's own (static for the life of the module); the
        // copy beside it is what the engine reads.
        record.params.push_back(*params[i]);
        record.paramTexts.push_back(boundedText(params[i]->text));
    }
    list.members.push_back(std::move(record));
    return S_OK;
}
