#pragma once
// The host's script engine as extension objects see it. The engine shows an extension object
// to its pages, asks it for its class information once and calls its members by id; it keeps
// the pages' event listeners and calls their callbacks. Everything here runs on the host
// thread. Script values cross as JsVariant (a VARIANT with a shared string holder), whose
// layout both sides share.
#include <platform/OleAuto.h>

#include <QList>
#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#define VODIZOD_JS_API __attribute__((visibility("default")))

class JsVariant;
struct IJSExtentionObject;

// The engine's own value types. Values of these types own nothing but the strings a JsVariant's
// holder keeps; every other host type is copied by its first 8 value bytes.
constexpr VARTYPE VT_JS_HOST_FIRST = 0x8001;
constexpr VARTYPE VT_JS_HOST_LAST = 0x800F;
// The first 8 value bytes are the handle of a function in the page that passed it: the page's
// number in the upper 32 bits. The value's string holder keeps the function in its page; a
// copy that does not share it (an assigned or detached one) names the function only while
// another value holds it. No other page calls it.
constexpr VARTYPE VT_JS_FUNCTION = 0x8001;
// A BSTR owned by the value's string holder; 0x8002, 0x8003 and 0x800E are held the same way.
constexpr VARTYPE VT_JS_TEXT = 0x800D;
// The first 8 value bytes point at a cell block (below).
constexpr VARTYPE VT_JS_CELLS = 0x8007;

// A cell block: `count` cells of one width, made with std::malloc and freed with std::free by
// whoever holds the block. It is 4 + count * (width + 3) * 2 bytes: the 32-bit count, then the
// cells, each of width + 3 UTF-16 units: a 32-bit tag, the 32-bit width (the same in every cell,
// so the first cell's width is the block's third 32-bit word) and width - 1 units of text, its
// NUL included. A block with cells therefore has a width of 1 or more.
struct JsCellHeader
{
    std::uint32_t tag;
    std::uint32_t width;
};
// Larger blocks are refused rather than copied.
constexpr std::uint64_t kJsCellBlockMaxBytes = 64u << 20;

// The size of a block of `count` cells of `width`, or 0 when no valid block has that shape.
inline std::uint64_t jsCellBlockBytes(std::uint32_t count, std::uint32_t width)
{
    if (count == 0)
        return sizeof(std::uint32_t);
    if (width == 0)
        return 0;
    // At most (2^32 - 1) * (2^32 + 2) * 2 + 4, which 64 bits cannot hold: check every step.
    std::uint64_t units = 0;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(std::uint64_t(count), std::uint64_t(width) + 3, &units) ||
        __builtin_mul_overflow(units, std::uint64_t(2), &bytes) ||
        __builtin_add_overflow(bytes, std::uint64_t(4), &bytes) || bytes > kJsCellBlockMaxBytes)
        return 0;
    return bytes;
}

// The calling page's script context. {-1, -1} is the empty context: no page.
struct JsContext
{
    std::int32_t page = -1;
    std::int64_t frame = -1;

    bool isEmpty() const { return page == -1 && frame == -1; }
};
static_assert(sizeof(JsContext) == 16, "the engine passes contexts by their 16-byte layout");

// The arguments of one call, in order.
struct JsArgList
{
    std::int64_t count = 0;
    JsVariant *args = nullptr;
};

// A method body: (object, caller's context, arguments, result, exception) -> status:
// S_OK, S_FALSE (refused, the exception value holds the text) or the engine's status.
using JsMethodFunction = HRESULT (*)(IJSExtentionObject *object, JsContext *context,
                                     JsArgList *args, JsVariant *result, JsVariant *exception);
// A property body: (object, caller's context, value, tail) -> status.
using JsPropertyFunction = HRESULT (*)(IJSExtentionObject *object, JsContext *context,
                                       JsVariant *value, JsVariant *tail);

struct JsParamDesc
{
    std::uint32_t type;      // a VARTYPE
    std::uint32_t attribute; // 0 leading, 1 optional, 2 checked by the body itself
    const char16_t *text;    // the name or a description, or null
    void *reserved;          // always null
};

// The fixed part of a method descriptor; `paramCount` pointers to JsParamDesc follow it
// directly in memory, and the size handed with a descriptor covers both.
struct JsMethodDesc
{
    std::uint32_t flags;
    std::uint32_t resultType; // a VARTYPE
    JsMethodFunction function;
    std::uint32_t paramCount;
};

inline JsParamDesc *const *jsMethodParams(const JsMethodDesc *desc)
{
    return reinterpret_cast<JsParamDesc *const *>(reinterpret_cast<const char *>(desc) +
                                                  sizeof(JsMethodDesc));
}

inline std::size_t jsMethodDescSize(std::uint32_t paramCount)
{
    return sizeof(JsMethodDesc) + paramCount * sizeof(JsParamDesc *);
}

enum class JsMemberKind : std::int32_t
{
    Method = 0,
    PropertyRead = 1,
    PropertyWrite = 2
};

// One member as the engine registered it.
struct JsMemberRecord
{
    std::int32_t id = 0;
    JsMemberKind kind = JsMemberKind::Method;
    std::u16string name;
    std::uint32_t flags = 0;
    std::uint32_t resultType = 0;
    std::vector<JsParamDesc> params; // the descriptor's parameters, texts copied
    std::vector<std::u16string> paramTexts;
    JsMethodFunction method = nullptr;
    JsPropertyFunction property = nullptr;
};

// The members an object is building up, in the order they were added.
struct JsMemberList
{
    std::vector<JsMemberRecord> members;
};

// The class member map: member id to record. The engine fills it and looks members up in it.
using JsClassMemberMap = std::map<std::int32_t, JsMemberRecord>;

// What `getClassInfo` answers: the members the engine gives a page, by id.
struct JsClassInfo
{
    std::vector<JsMemberRecord> members;
};

struct IJSClassRegistry
{
    virtual HRESULT registerObject(IJSExtentionObject *object, std::intptr_t a0, std::intptr_t a1,
                                   std::intptr_t reserved) = 0;
    virtual HRESULT afterCall(JsContext *context, JsVariant *value, std::intptr_t extra) = 0;
    virtual HRESULT buildClassMap(const JsMemberList &list, JsClassMemberMap &map) = 0;
    virtual HRESULT answerClassInfo(const JsClassMemberMap &map, JsClassInfo *out) = 0;
    // Null when the map holds no member of that id and kind.
    virtual const JsMemberRecord *findMember(const JsClassMemberMap &map, std::int32_t id,
                                             JsMemberKind kind) = 0;
    virtual HRESULT addMember(JsMemberList &list, const char16_t *name, std::intptr_t reserved,
                              const JsMethodDesc *desc, std::size_t descSize) = 0;

protected:
    ~IJSClassRegistry() = default;
};

struct IJSEventCenter
{
    virtual HRESULT addListener(const QString &name, JsContext *context, JsVariant *callback,
                                JsVariant *exception) = 0;
    // An empty callback drops every listener of that page and name.
    virtual HRESULT removeListener(const QString &name, JsContext *context, JsVariant *callback,
                                   JsVariant *exception) = 0;
    // The source is the empty context when the event has none.
    virtual HRESULT dispatch(const QString &name, const JsContext *source,
                             const QList<JsVariant> &data) = 0;
    // A VT_SAFEARRAY of VT_BSTR: the names that have listeners, ascending.
    virtual HRESULT allEventInfo(JsVariant *result) = 0;

protected:
    ~IJSEventCenter() = default;
};

struct IJSCallbackInvoker
{
    // Calls the function behind `callback` in the page of `context` with the first `count`
    // arguments; a callback whose page has closed is dropped.
    virtual HRESULT invoke(const JsContext *context, const JsVariant *callback, JsVariant *args,
                           std::int32_t count, std::int32_t flags, JsVariant *result) = 0;

protected:
    ~IJSCallbackInvoker() = default;
};

struct IJSClassIdSource
{
    virtual std::int32_t newClassId(std::int32_t seed) = 0;

protected:
    ~IJSClassIdSource() = default;
};

struct IJSEventCenterFactory
{
    virtual IJSEventCenter *eventCenterFor(std::int32_t classId) = 0;

protected:
    ~IJSEventCenterFactory() = default;
};

struct IJSExtensionHook
{
    // True when it filled `replacement` in place of the class's own map.
    virtual bool overrideClassInfo(const QString &name, std::intptr_t value,
                                   const JsClassMemberMap &map, JsClassMemberMap &replacement) = 0;
    virtual void traceCall(const QString &name, JsContext *context,
                           const JsMemberRecord *record) = 0;

protected:
    ~IJSExtensionHook() = default;
};

struct IZEBJSCore
{
    virtual IJSCallbackInvoker *callbackInvoker() = 0;
    virtual IJSClassIdSource *classIdSource() = 0;
    virtual IJSEventCenterFactory *eventCenterFactory() = 0;
    virtual IJSClassRegistry *classRegistry() = 0;
    virtual IJSExtensionHook *extensionHook() = 0;

protected:
    ~IZEBJSCore() = default;
};

// {42710844-66D0-463E-93F0-C1C282FD986D}
extern VODIZOD_JS_API const IID IID_IJSExtentionObject;
// {4770436A-5E29-4909-8F38-D8DB0BBB950E}
extern VODIZOD_JS_API const IID IID_IJSONValue;

// The object a host's page reaches under its global name.
struct IJSExtentionObject : IUnknown
{
    virtual ~IJSExtentionObject() = default;
    virtual HRESULT getClassId() = 0;
    virtual HRESULT getProperty(JsContext *context, std::int32_t memberId, std::intptr_t extra,
                                JsVariant *value, JsVariant *tail) = 0;
    virtual HRESULT putProperty(JsContext *context, std::int32_t memberId, JsVariant *value,
                                JsVariant *tail) = 0;
    virtual HRESULT callMethod(JsContext *context, std::int32_t memberId, JsArgList *args,
                               JsVariant *result, std::intptr_t extra, JsVariant *exception) = 0;
    virtual HRESULT getClassInfo(std::intptr_t value, JsClassInfo *out) = 0;
    virtual void *getOwner() = 0;
    virtual void onFirstUse() = 0;
    virtual void setOwner(void *owner) = 0;
    virtual void getFlags(std::uint32_t *flags) = 0;
    virtual void setFlags(std::uint32_t flags) = 0;
};

// What a JSON object offers for reading: its size and its members in ascending key order.
struct IJSONValueBase : IUnknown
{
    virtual std::int32_t count() = 0;
    // Fills the first maxCount members (fewer when there are fewer); both arrays hold maxCount.
    virtual HRESULT getItems(std::int32_t maxCount, JsVariant *keys, JsVariant *values) = 0;

protected:
    ~IJSONValueBase() = default;
};

// A JSON object: text keys to script values. Made by the engine for a page's objects and by
// extension objects for their results.
struct IJSONValue : IJSONValueBase
{
    virtual HRESULT clear() = 0;
    virtual HRESULT keys(QList<QString> *keys) = 0;
    virtual bool contains(const QString &key) = 0;
    virtual HRESULT getValue(const QString &key, VARIANT *out) = 0;
    virtual HRESULT setValue(const QString &key, const VARIANT &value) = 0;
    virtual HRESULT getItem(const QString &key, JsVariant *out) = 0;
    virtual HRESULT setItem(const QString &key, const JsVariant &value) = 0;
    virtual HRESULT setBool(const QString &key, bool value) = 0;
    virtual HRESULT setInt(const QString &key, std::int32_t value) = 0;
    virtual HRESULT setInt64(const QString &key, std::int64_t value) = 0;
    virtual HRESULT setDouble(const QString &key, double value) = 0;
    virtual HRESULT setString(const QString &key, const QString &text) = 0;
    virtual HRESULT set(const QString &key, const JsVariant &value) = 0;
    virtual bool getBool(const QString &key, bool defaultValue) = 0;
    virtual std::int32_t getInt(const QString &key, std::int32_t defaultValue) = 0;
    virtual std::int64_t getInt64(const QString &key, std::int64_t defaultValue) = 0;
    virtual double getDouble(const QString &key, double defaultValue) = 0;
    virtual QString getString(const QString &key, const QString &defaultValue) = 0;
    virtual HRESULT getObject(const QString &key, IJSONValue **out) = 0;
    virtual ~IJSONValue() = default;
};

// The factory a module's GetExtensionJsApiObj hands out: (the global name as UTF-16 text, 0).
// S_OK once the object is registered with the engine's class registry, E_FAIL without engine.
using JsExtensionFactory = HRESULT (*)(std::intptr_t a0, std::intptr_t a1);
// The module's export "GetExtensionJsApiObj" (a C name): creates nothing.
using GetExtensionJsApiObjFunction = JsExtensionFactory (*)();

namespace vodizod {
// The host's script engine, or null until the host program has made one.
VODIZOD_JS_API IZEBJSCore *GetZEBJSCore();
// Called by the host program when it makes (or drops) its engine.
VODIZOD_JS_API void setZEBJSCore(IZEBJSCore *core);
} // namespace vodizod
