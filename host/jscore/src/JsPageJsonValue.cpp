/*
 * Holds one object's members in a sorted map and serves them by key or in bulk; a missing key
 * leaves the out value empty and answers E_FAIL.
 */
#include "JsPageJsonValue.h"

std::int32_t JsPageJsonValue::count()
{
    return std::int32_t(m_items.size());
}

// Fills two parallel arrays in key order, so that keys[i] belongs to values[i]. With three members
// and a maxCount of 2 it writes two pairs and still answers S_OK, so a caller sizes the arrays
// from count().
HRESULT JsPageJsonValue::getItems(std::int32_t maxCount, JsVariant *keys, JsVariant *values)
{
    if (maxCount > 0 && (keys == nullptr || values == nullptr))
        return E_POINTER;
    std::int32_t i = 0;
    for (auto item = m_items.begin(); item != m_items.end() && i < maxCount; ++item, ++i) {
        keys[i].setWholeString(item->first);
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
    // The copy is what gets handed over, so the stored member stays in the map.
    JsVariant copy = found->second;
    return copy.detach(out);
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
