#pragma once
// One script value as it crosses between the host's script engine and extension objects: an OLE
// Automation VARIANT plus a shared holder for its string, so that copies between wrappers share
// one BSTR that goes with the last of them. The engine and the module build and read values
// through this one class.
#include <vodizod/jscore.h>

#include <QString>

#include <memory>

// Frees a BSTR when it is not null: the string holder's deleter.
void freeBstr(BSTR text);
// A BSTR's whole text, embedded NULs included; the null text for a null BSTR.
QString bstrText(BSTR text);

class JsVariant
{
public:
    JsVariant();
    explicit JsVariant(bool value);
    explicit JsVariant(std::int32_t value);
    explicit JsVariant(std::int64_t value);
    explicit JsVariant(double value);
    explicit JsVariant(const QString &text);
    ~JsVariant();

    // Copying into a slot: the slot is cleared and shares the source's string.
    JsVariant(const JsVariant &other);
    JsVariant &operator=(const JsVariant &other);
    // Takes the holder, the type and the value bytes; the source is left VT_EMPTY.
    JsVariant(JsVariant &&other) noexcept;
    JsVariant &operator=(JsVariant &&other) noexcept;

    // Empties the value by what its type owns; 0, or VariantClear's status when that failed.
    HRESULT clear();
    // Fills a target the caller cleared. A string is shared when the target already holds a
    // string holder (the source's), else duplicated.
    static HRESULT copy(JsVariant *target, const JsVariant &source);
    // Clears the value and its holder, then copies: a string is duplicated.
    HRESULT assign(const JsVariant &source);
    HRESULT assign(const VARIANT &source);

    // A BSTR of `length` units of `text`; null text gives a null BSTR. A string that cannot be
    // made leaves VT_ERROR with E_OUTOFMEMORY.
    void setString(const OLECHAR *text, std::uint32_t length);
    // The text up to its first NUL; a null QString gives a null BSTR.
    void setString(const QString &text);
    // The whole text, embedded NULs included, as stringValue reads it back.
    void setWholeString(const QString &text);
    void setBool(bool value);
    void setInt(std::int32_t value);
    void setInt64(std::int64_t value);
    void setDouble(double value);
    void setNull();
    // VT_UNKNOWN or VT_DISPATCH holding `object`, whose reference the value takes over.
    void takeObject(IUnknown *object, VARTYPE type = VT_UNKNOWN);
    // VT_SAFEARRAY holding `array`, which the value takes over.
    void takeSafeArray(SAFEARRAY *array);
    // One of the engine's own types (VT_JS_FUNCTION, ...) with its first 8 value bytes. The
    // holder, when given, keeps what the bytes name alive: copies into slots share it as they
    // share a string, and it goes with the last of them.
    void setHostValue(VARTYPE type, std::uint64_t bytes, std::shared_ptr<OLECHAR> holder = {});

    // Converts the source (or this value) with VariantChangeType into this value. On failure
    // the value stays as it was and the status is returned.
    HRESULT changeType(VARTYPE type, const JsVariant *source = nullptr);
    // Moves the value into a plain VARIANT that owns it alone (strings and cell blocks as new
    // copies); this value becomes VT_EMPTY.
    HRESULT detach(VARIANT *out);
    // The text view: the string's own pointer, or the value converted in place to a BSTR; null
    // for the engine's other types and for values without a text.
    const OLECHAR *toText();
    // The text view as a QString up to its first NUL; the empty text when there is none.
    QString toQString();
    // The object view: an IJSONValue with a reference for the caller, or null.
    IJSONValue *asJsonValue();

    VARTYPE type() const { return m_value.vt; }
    const VARIANT &variant() const { return m_value; }
    bool isEmpty() const { return m_value.vt == VT_EMPTY; }
    bool boolValue() const { return m_value.boolVal != 0; }
    std::int32_t intValue() const { return m_value.lVal; }
    std::int64_t int64Value() const { return m_value.llVal; }
    double doubleValue() const { return m_value.dblVal; }
    // A VT_BSTR's whole text, embedded NULs included.
    QString stringValue() const;
    IUnknown *object() const { return m_value.punkVal; }
    SAFEARRAY *safeArray() const { return m_value.parray; }
    std::uint64_t hostValue() const;

private:
    void reset();

    VARIANT m_value;
    std::shared_ptr<OLECHAR> m_string;
};
