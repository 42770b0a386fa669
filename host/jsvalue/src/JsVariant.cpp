/*
 * Builds, copies, converts and releases script values held as a VARIANT beside a shared string
 * holder. A string made or converted here belongs to the holder, not to the VARIANT, so clear()
 * passes strings and the engine's own types by and lets the holder free them. Both operator= and
 * assign() go through copy(), and whether the target has a holder at that moment decides between
 * sharing and duplicating. The setters begin with clear(), and detach() is the way out to a
 * VARIANT with no holder beside it.
 */
#include <jsvalue/JsVariant.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Types whose value is read as a BSTR and which clear() must keep away from VariantClear, since
// the holder frees their text.
bool isStringType(VARTYPE type)
{
    return type == VT_BSTR || type == 0x8002 || type == 0x8003 || type == VT_JS_TEXT ||
           type == 0x800E;
}

bool isHostType(VARTYPE type)
{
    return type >= VT_JS_HOST_FIRST && type <= VT_JS_HOST_LAST;
}

void zero(VARIANT *value)
{
    std::memset(value, 0, sizeof *value);
}

// A copy of a cell block the value points at, sized by the block's own words within bounds.
HRESULT copyCellBlock(const void *block, void **copy)
{
    *copy = nullptr;
    // A null block is a valid value and copies to null.
    if (!block)
        return S_OK;
    std::uint32_t count = 0;
    std::memcpy(&count, block, sizeof count);
    std::uint32_t width = 0;
    // A block with cells has its first cell's header after the count.
    if (count)
        std::memcpy(&width,
                    static_cast<const char *>(block) + sizeof count + offsetof(JsCellHeader, width),
                    sizeof width);
    // The size comes from words inside the block itself; a result of 0 marks counts or widths that
    // are refused, and nothing is copied then.
    const std::uint64_t bytes = jsCellBlockBytes(count, width);
    if (!bytes)
        return E_INVALIDARG;
    *copy = std::malloc(bytes);
    if (!*copy)
        return E_OUTOFMEMORY;
    std::memcpy(*copy, block, bytes);
    return S_OK;
}

} // namespace

void freeBstr(BSTR text)
{
    if (text)
        SysFreeString(text);
}

QString bstrText(BSTR text)
{
    return QString::fromUtf16(text, static_cast<int>(SysStringLen(text)));
}

JsVariant::JsVariant()
{
    zero(&m_value);
}

JsVariant::JsVariant(bool value) : JsVariant()
{
    setBool(value);
}

JsVariant::JsVariant(std::int32_t value) : JsVariant()
{
    setInt(value);
}

JsVariant::JsVariant(std::int64_t value) : JsVariant()
{
    setInt64(value);
}

JsVariant::JsVariant(double value) : JsVariant()
{
    setDouble(value);
}

JsVariant::JsVariant(const QString &text) : JsVariant()
{
    setString(text);
}

JsVariant::~JsVariant()
{
    clear();
}

// Delegates to JsVariant() first, because operator= clears the target and must find a zeroed value
// there.
JsVariant::JsVariant(const JsVariant &other) : JsVariant()
{
    *this = other;
}

JsVariant &JsVariant::operator=(const JsVariant &other)
{
    if (this == &other)
        return *this;
    clear();
    // The holder has to be in place before copy() runs: its presence makes copy() take the
    // source's BSTR pointer instead of allocating a new string.
    m_string = other.m_string;
    m_value.vt = VT_EMPTY;
    copy(this, other);
    // Still VT_EMPTY means that the source was empty or the copy failed, so the holder taken above
    // has nothing to keep alive.
    if (m_value.vt == VT_EMPTY)
        m_string.reset();
    return *this;
}

JsVariant::JsVariant(JsVariant &&other) noexcept
    : m_value(other.m_value), m_string(std::move(other.m_string))
{
    // The bytes now belong to this value, so the source is zeroed without releasing; clearing it
    // would free what was just moved.
    other.reset();
}

JsVariant &JsVariant::operator=(JsVariant &&other) noexcept
{
    if (this == &other)
        return *this;
    clear();
    m_value = other.m_value;
    m_string = std::move(other.m_string);
    other.reset();
    return *this;
}

// Forgets the value bytes without releasing what they point at; only the holder is let go. Call it
// after the bytes were released or handed on.
void JsVariant::reset()
{
    zero(&m_value);
    m_string.reset();
}

HRESULT JsVariant::clear()
{
    const VARTYPE type = m_value.vt;
    // The array is destroyed through its own call. When that or VariantClear fails, the value and
    // its holder stay as they were.
    if (type == VT_SAFEARRAY) {
        const HRESULT status = SafeArrayDestroy(m_value.parray);
        if (status != S_OK)
            return status;
    } else if (!isStringType(type) && !isHostType(type)) {
        const HRESULT status = VariantClear(&m_value);
        if (status != S_OK)
            return status;
    }
    reset();
    return S_OK;
}

HRESULT JsVariant::copy(JsVariant *target, const JsVariant &source)
{
    const VARIANT &from = source.m_value;
    if (isHostType(from.vt) || from.vt == VT_BYREF) {
        // Only the type and 8 bytes travel, so a pointer among them names the same target as the
        // source's. The holder that keeps it alive is carried by operator=, not here.
        target->m_value.vt = from.vt;
        std::memcpy(target->m_value.bytes, from.bytes, 8);
        return S_OK;
    }
    if (from.vt == VT_BSTR) {
        // The holder is taken to be the source's, as operator= arranges. After assign() there is
        // none, so the text is duplicated by its full length, embedded NULs included.
        if (target->m_string) {
            target->m_value.vt = VT_BSTR;
            target->m_value.bstrVal = from.bstrVal;
        } else {
            target->setString(from.bstrVal, SysStringLen(from.bstrVal));
        }
        return S_OK;
    }
    if (from.vt == VT_SAFEARRAY) {
        // The type is set only after the array was copied, so a failed copy never leaves
        // VT_SAFEARRAY over a pointer that is not owned.
        const HRESULT status = SafeArrayCopy(from.parray, &target->m_value.parray);
        if (status == S_OK)
            target->m_value.vt = VT_SAFEARRAY;
        return status;
    }
    return VariantCopy(&target->m_value, &from);
}

HRESULT JsVariant::assign(const JsVariant &source)
{
    // Without this check clear() would destroy the value before it could be copied.
    if (this == &source)
        return S_OK;
    const HRESULT status = clear();
    if (status != S_OK)
        return status;
    return copy(this, source);
}

HRESULT JsVariant::assign(const VARIANT &source)
{
    // A plain VARIANT has no holder, so its string is duplicated.
    JsVariant view;
    // The view borrows the caller's bytes without owning them. It is zeroed before it goes out of
    // scope, or its destructor would release an object or array that still belongs to the caller.
    view.m_value = source;
    const HRESULT status = assign(view);
    zero(&view.m_value);
    return status;
}

void JsVariant::setString(const OLECHAR *text, std::uint32_t length)
{
    // Clearing comes first and may free the current string, so `text` must not point into this
    // value's own BSTR.
    clear();
    m_value.vt = VT_BSTR;
    if (!text)
        return;
    BSTR string = SysAllocStringLen(text, length);
    if (!string) {
        m_value.vt = VT_ERROR;
        m_value.scode = E_OUTOFMEMORY;
        return;
    }
    // The holder frees the BSTR with its last sharer; bstrVal is only a view of the same pointer.
    m_string.reset(string, freeBstr);
    m_value.bstrVal = string;
}

void JsVariant::setString(const QString &text)
{
    if (text.isNull()) {
        setString(nullptr, 0);
        return;
    }
    // For the five units "ab", NUL, "cd" the NUL is at index 2, so two units are stored. An empty
    // text that is not null gives a BSTR of length 0, not a null one.
    const qsizetype nul = text.indexOf(QChar(0));
    const qsizetype length = nul < 0 ? text.size() : nul;
    setString(reinterpret_cast<const OLECHAR *>(text.utf16()), static_cast<std::uint32_t>(length));
}

void JsVariant::setWholeString(const QString &text)
{
    setString(reinterpret_cast<const OLECHAR *>(text.utf16()),
              static_cast<std::uint32_t>(text.size()));
}

void JsVariant::setBool(bool value)
{
    clear();
    m_value.vt = VT_BOOL;
    m_value.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void JsVariant::setInt(std::int32_t value)
{
    clear();
    m_value.vt = VT_I4;
    m_value.lVal = value;
}

void JsVariant::setInt64(std::int64_t value)
{
    clear();
    m_value.vt = VT_I8;
    m_value.llVal = value;
}

void JsVariant::setDouble(double value)
{
    clear();
    m_value.vt = VT_R8;
    m_value.dblVal = value;
}

void JsVariant::setNull()
{
    clear();
    m_value.vt = VT_NULL;
}

void JsVariant::takeObject(IUnknown *object, VARTYPE type)
{
    clear();
    m_value.vt = type;
    // No AddRef here: the caller's reference becomes the value's, and VariantClear gives it back
    // in clear().
    m_value.punkVal = object;
}

void JsVariant::takeSafeArray(SAFEARRAY *array)
{
    clear();
    m_value.vt = VT_SAFEARRAY;
    m_value.parray = array;
}

void JsVariant::setHostValue(VARTYPE type, std::uint64_t bytes, std::shared_ptr<OLECHAR> holder)
{
    clear();
    m_value.vt = type;
    std::memcpy(m_value.bytes, &bytes, sizeof bytes);
    // Set after clear(), which drops any holder.
    m_string = std::move(holder);
}

HRESULT JsVariant::changeType(VARTYPE type, const JsVariant *source)
{
    // Converting into a separate VARIANT keeps the value intact on failure and lets it be its own
    // source.
    VARIANT converted;
    VariantInit(&converted);
    const HRESULT status =
        VariantChangeType(&converted, source ? &source->m_value : &m_value, 0, type);
    if (status != S_OK)
        return status;
    const HRESULT cleared = clear();
    if (cleared != S_OK) {
        VariantClear(&converted);
        return cleared;
    }
    m_value = converted;
    // clear() does not free strings, so the new BSTR must be given to a holder or it would leak.
    if (converted.vt == VT_BSTR && converted.bstrVal)
        m_string.reset(converted.bstrVal, freeBstr);
    return S_OK;
}

HRESULT JsVariant::detach(VARIANT *out)
{
    const HRESULT cleared = VariantClear(out);
    if (cleared != S_OK)
        return cleared;
    if (isStringType(m_value.vt)) {
        out->vt = VT_BSTR;
        if (BSTR text = m_value.bstrVal) {
            // `out` frees its string by itself, so it needs its own copy; the holder's BSTR may
            // still be shared. If the allocation fails, the status is still S_OK and `out` carries
            // VT_ERROR.
            out->bstrVal = SysAllocStringLen(text, SysStringLen(text));
            if (!out->bstrVal) {
                out->vt = VT_ERROR;
                out->scode = E_OUTOFMEMORY;
            }
        }
    } else if (m_value.vt == VT_JS_CELLS) {
        void *block = nullptr;
        const HRESULT status = copyCellBlock(m_value.byref, &block);
        // A refused or failed copy leaves this value untouched and `out` empty.
        if (status != S_OK)
            return status;
        out->vt = VT_JS_CELLS;
        out->byref = block;
    } else {
        *out = m_value;
    }
    // Ownership of an object or array went over with the bytes, so they are forgotten, not
    // released. For a string this drops this value's share.
    reset();
    return S_OK;
}

// The pointer belongs to this value and lasts until it changes. A number is replaced by its text:
// after the call an integer 42 is a VT_BSTR "42".
const OLECHAR *JsVariant::toText()
{
    const VARTYPE type = m_value.vt;
    if (type == VT_BSTR || type == VT_LPWSTR || type == VT_JS_TEXT)
        return m_value.bstrVal;
    if (type >= VT_JS_HOST_FIRST)
        return nullptr;
    if (changeType(VT_BSTR) != S_OK)
        return nullptr;
    return m_value.bstrVal;
}

QString JsVariant::toQString()
{
    const OLECHAR *text = toText();
    return text ? QString::fromUtf16(text) : QString();
}

IJSONValue *JsVariant::asJsonValue()
{
    IUnknown *object = nullptr;
    const VARTYPE type = m_value.vt;
    // A reference to another VARIANT is followed one level, and only an object found there is
    // used.
    const VARIANT *referenced = type == (VT_BYREF | VT_VARIANT) ? m_value.pvarVal : nullptr;
    if (type == VT_DISPATCH || type == VT_UNKNOWN)
        object = m_value.punkVal;
    else if (referenced && (referenced->vt == VT_DISPATCH || referenced->vt == VT_UNKNOWN))
        object = referenced->punkVal;
    else if (changeType(VT_UNKNOWN) == S_OK)
        object = m_value.punkVal;
    if (!object)
        return nullptr;
    void *json = nullptr;
    // QueryInterface adds the reference the caller gets; the one this value holds stays with it.
    if (object->QueryInterface(IID_IJSONValue, &json) != S_OK || !json)
        return nullptr;
    return static_cast<IJSONValue *>(json);
}

QString JsVariant::stringValue() const
{
    return isStringType(m_value.vt) ? bstrText(m_value.bstrVal) : QString();
}

std::uint64_t JsVariant::hostValue() const
{
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, m_value.bytes, sizeof bytes);
    return bytes;
}
