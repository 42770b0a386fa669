#include "jsapi/KJSONValue.h"

#include <utility>

namespace {

// {75C124DE-6967-11EE-B1AE-AF8368917F33}: an older name of the same object.
const IID kJsonValueAlias = {
    0x75C124DE, 0x6967, 0x11EE, {0xB1, 0xAE, 0xAF, 0x83, 0x68, 0x91, 0x7F, 0x33}};

// A key as a BSTR of its full length: keys may hold a NUL.
JsVariant keyText(const QString &key)
{
    JsVariant text;
    text.setString(reinterpret_cast<const OLECHAR *>(key.utf16()),
                   static_cast<std::uint32_t>(key.size()));
    return text;
}

} // namespace

bool KJSONValue::answers(REFIID iid) const
{
    return iid == IID_IJSONValue || iid == kJsonValueAlias;
}

std::int32_t KJSONValue::count()
{
    return m_index.size();
}

HRESULT KJSONValue::getItems(std::int32_t maxCount, JsVariant *keys, JsVariant *values)
{
    if (maxCount > 0 && (!keys || !values))
        return E_POINTER;
    std::int32_t i = 0;
    for (auto it = m_index.cbegin(); it != m_index.cend() && i < maxCount; ++it, ++i) {
        keys[i] = keyText(it.key());
        values[i] = m_entries[std::size_t(it.value())];
    }
    return S_OK;
}

HRESULT KJSONValue::clear()
{
    m_index.clear();
    m_entries.clear();
    return S_OK;
}

HRESULT KJSONValue::keys(QList<QString> *keys)
{
    if (!keys)
        return E_POINTER;
    keys->append(m_index.keys());
    return S_OK;
}

bool KJSONValue::contains(const QString &key)
{
    return m_index.contains(key);
}

HRESULT KJSONValue::getValue(const QString &key, VARIANT *out)
{
    if (!out)
        return E_POINTER;
    const auto it = m_index.constFind(key);
    if (it == m_index.cend()) {
        VariantClear(out);
        VariantInit(out);
        return E_FAIL;
    }
    JsVariant copy = m_entries[std::size_t(it.value())];
    return copy.detach(out);
}

HRESULT KJSONValue::setValue(const QString &key, const VARIANT &value)
{
    JsVariant assigned;
    const HRESULT status = assigned.assign(value);
    if (status != S_OK)
        return status;
    return setItem(key, assigned);
}

HRESULT KJSONValue::getItem(const QString &key, JsVariant *out)
{
    if (!out)
        return E_POINTER;
    const auto it = m_index.constFind(key);
    if (it == m_index.cend()) {
        out->clear();
        return E_FAIL;
    }
    *out = m_entries[std::size_t(it.value())];
    return S_OK;
}

bool KJSONValue::replace(const QString &key, const JsVariant &value)
{
    const auto it = m_index.constFind(key);
    if (it == m_index.cend())
        return false;
    m_entries[std::size_t(it.value())] = value;
    return true;
}

void KJSONValue::append(const QString &key, JsVariant keyEntry, const JsVariant &value)
{
    m_entries.push_back(std::move(keyEntry));
    m_entries.push_back(value);
    m_index.insert(key, qint64(m_entries.size() - 1));
}

HRESULT KJSONValue::setItem(const QString &key, const JsVariant &value)
{
    if (!replace(key, value))
        append(key, keyText(key), value);
    return S_OK;
}

HRESULT KJSONValue::setItem(const QString &key, const JsVariant &keyEntry, const JsVariant &value)
{
    if (!replace(key, value))
        append(key, keyEntry, value);
    return S_OK;
}

HRESULT KJSONValue::setBool(const QString &key, bool value)
{
    return setItem(key, JsVariant(value));
}

HRESULT KJSONValue::setInt(const QString &key, std::int32_t value)
{
    return setItem(key, JsVariant(value));
}

HRESULT KJSONValue::setInt64(const QString &key, std::int64_t value)
{
    return setItem(key, JsVariant(value));
}

HRESULT KJSONValue::setDouble(const QString &key, double value)
{
    return setItem(key, JsVariant(value));
}

HRESULT KJSONValue::setString(const QString &key, const QString &text)
{
    return setItem(key, JsVariant(text));
}

HRESULT KJSONValue::set(const QString &key, const JsVariant &value)
{
    return setItem(key, value);
}

bool KJSONValue::readAs(const QString &key, VARTYPE type, JsVariant *out)
{
    if (getItem(key, out) != S_OK || out->type() == VT_EMPTY || out->type() == VT_NULL)
        return false;
    // A value that does not convert reads as the type's zero, not as the default.
    if (out->type() != type && out->changeType(type) != S_OK) {
        const JsVariant nothing;
        out->changeType(type, &nothing);
    }
    return true;
}

bool KJSONValue::getBool(const QString &key, bool defaultValue)
{
    JsVariant value;
    return readAs(key, VT_BOOL, &value) ? value.boolValue() : defaultValue;
}

std::int32_t KJSONValue::getInt(const QString &key, std::int32_t defaultValue)
{
    JsVariant value;
    return readAs(key, VT_I4, &value) ? value.intValue() : defaultValue;
}

std::int64_t KJSONValue::getInt64(const QString &key, std::int64_t defaultValue)
{
    JsVariant value;
    return readAs(key, VT_I8, &value) ? value.int64Value() : defaultValue;
}

double KJSONValue::getDouble(const QString &key, double defaultValue)
{
    JsVariant value;
    return readAs(key, VT_R8, &value) ? value.doubleValue() : defaultValue;
}

QString KJSONValue::getString(const QString &key, const QString &defaultValue)
{
    JsVariant value;
    if (getItem(key, &value) != S_OK || value.type() == VT_EMPTY || value.type() == VT_NULL)
        return defaultValue;
    return value.toQString();
}

HRESULT KJSONValue::getObject(const QString &key, IJSONValue **out)
{
    if (!out)
        return E_FAIL;
    JsVariant value;
    if (getItem(key, &value) != S_OK || value.type() == VT_EMPTY || value.type() == VT_NULL)
        return E_FAIL;
    IJSONValue *object = value.asJsonValue();
    if (!object)
        return E_FAIL;
    *out = object;
    return S_OK;
}
