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
    text.setWholeString(key);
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
