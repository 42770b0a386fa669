#include "JsPageJsonValue.h"

#include "JsValueBridge.h"

namespace {

bool isAbsent(const VARIANT &value)
{
    return value.vt == VT_EMPTY || value.vt == VT_NULL;
}

VARIANT zero(VARTYPE type)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = type;
    return value;
}

} // namespace

HRESULT JsPageJsonValue::QueryInterface(REFIID iid, void **object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IJSONValue) {
        *object = static_cast<IJSONValue *>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t JsPageJsonValue::AddRef()
{
    return ++m_refs;
}

std::uint32_t JsPageJsonValue::Release()
{
    const std::uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

std::int32_t JsPageJsonValue::count()
{
    return std::int32_t(m_items.size());
}

HRESULT JsPageJsonValue::getItems(std::int32_t maxCount, JsVariant *keys, JsVariant *values)
{
    if (maxCount > 0 && (keys == nullptr || values == nullptr))
        return E_POINTER;
    std::int32_t i = 0;
    for (auto item = m_items.begin(); item != m_items.end() && i < maxCount; ++item, ++i) {
        JsValueBridge::setText(&keys[i], item->first);
        values[i] = item->second;
    }
    return S_OK;
}

HRESULT JsPageJsonValue::clear()
{
    m_items.clear();
    return S_OK;
}

HRESULT JsPageJsonValue::keys(QList<QString> *keys)
{
    if (keys == nullptr)
        return E_POINTER;
    for (const auto &item : m_items)
        keys->append(item.first);
    return S_OK;
}

bool JsPageJsonValue::contains(const QString &key)
{
    return m_items.count(key) != 0;
}

HRESULT JsPageJsonValue::getValue(const QString &key, VARIANT *out)
{
    if (out == nullptr)
        return E_POINTER;
    const auto found = m_items.find(key);
    if (found == m_items.end()) {
        VariantClear(out);
        return E_FAIL;
    }
    JsVariant copy = found->second;
    return copy.detach(out);
}

HRESULT JsPageJsonValue::setValue(const QString &key, const VARIANT &value)
{
    JsVariant copy;
    const HRESULT status = copy.assign(value);
    return status == S_OK ? setItem(key, copy) : status;
}

HRESULT JsPageJsonValue::getItem(const QString &key, JsVariant *out)
{
    if (out == nullptr)
        return E_POINTER;
    const auto found = m_items.find(key);
    if (found == m_items.end()) {
        out->clear();
        return E_FAIL;
    }
    *out = found->second;
    return S_OK;
}

HRESULT JsPageJsonValue::setItem(const QString &key, const JsVariant &value)
{
    m_items[key] = value;
    return S_OK;
}

HRESULT JsPageJsonValue::setBool(const QString &key, bool value)
{
    return setItem(key, JsVariant(value));
}

HRESULT JsPageJsonValue::setInt(const QString &key, std::int32_t value)
{
    return setItem(key, JsVariant(value));
}

HRESULT JsPageJsonValue::setInt64(const QString &key, std::int64_t value)
{
    return setItem(key, JsVariant(value));
}

HRESULT JsPageJsonValue::setDouble(const QString &key, double value)
{
    return setItem(key, JsVariant(value));
}

HRESULT JsPageJsonValue::setString(const QString &key, const QString &text)
{
    return setItem(key, JsVariant(text));
}

HRESULT JsPageJsonValue::set(const QString &key, const JsVariant &value)
{
    return setItem(key, value);
}

bool JsPageJsonValue::read(const QString &key, VARTYPE type, VARIANT *out) const
{
    const auto found = m_items.find(key);
    if (found == m_items.end() || isAbsent(found->second.variant()))
        return false;
    VariantInit(out);
    if (VariantChangeType(out, &found->second.variant(), 0, type) != S_OK)
        *out = zero(type);
    return true;
}

bool JsPageJsonValue::getBool(const QString &key, bool defaultValue)
{
    VARIANT value;
    return read(key, VT_BOOL, &value) ? value.boolVal != VARIANT_FALSE : defaultValue;
}

std::int32_t JsPageJsonValue::getInt(const QString &key, std::int32_t defaultValue)
{
    VARIANT value;
    return read(key, VT_I4, &value) ? value.lVal : defaultValue;
}

std::int64_t JsPageJsonValue::getInt64(const QString &key, std::int64_t defaultValue)
{
    VARIANT value;
    return read(key, VT_I8, &value) ? value.llVal : defaultValue;
}

double JsPageJsonValue::getDouble(const QString &key, double defaultValue)
{
    VARIANT value;
    return read(key, VT_R8, &value) ? value.dblVal : defaultValue;
}

QString JsPageJsonValue::getString(const QString &key, const QString &defaultValue)
{
    const auto found = m_items.find(key);
    if (found == m_items.end() || isAbsent(found->second.variant()))
        return defaultValue;
    return JsValueBridge::text(found->second);
}

HRESULT JsPageJsonValue::getObject(const QString &key, IJSONValue **out)
{
    const auto found = out ? m_items.find(key) : m_items.end();
    if (found == m_items.end())
        return E_FAIL;
    const VARIANT &value = found->second.variant();
    if ((value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN) || value.punkVal == nullptr)
        return E_FAIL;
    return value.punkVal->QueryInterface(IID_IJSONValue, reinterpret_cast<void **>(out)) == S_OK
               ? S_OK
               : E_FAIL;
}
