#pragma once
// The module's JSON object for script results: text keys to script values, read by key or in
// ascending key order. Keys and values stay in the order the keys were first set, each key
// entry followed by its value entry.
#include <jsvalue/JsJsonAccess.h>
#include <jsvalue/JsVariant.h>
#include <jsvalue/KJCExtensionKit.h>

#include <QMap>
#include <QString>

#include <vector>

class KJSONValue : public JsJsonAccess<KJCUnknownWarp<IJSONValue>>
{
public:
    std::int32_t count() override;
    HRESULT getItems(std::int32_t maxCount, JsVariant *keys, JsVariant *values) override;
    HRESULT clear() override;
    HRESULT keys(QList<QString> *keys) override;
    bool contains(const QString &key) override;
    HRESULT getValue(const QString &key, VARIANT *out) override;
    HRESULT getItem(const QString &key, JsVariant *out) override;
    HRESULT setItem(const QString &key, const JsVariant &value) override;

    // As setItem, with the key's entry made beforehand: a key that every result carries keeps
    // one BSTR, shared by all of them.
    HRESULT setItem(const QString &key, const JsVariant &keyEntry, const JsVariant &value);
    // Room for `keys` keys, so that an object whose size is known grows once.
    void reserve(int keys) { m_entries.reserve(std::size_t(keys) * 2); }

    // The entries in their stored order: key, value, key, value, ...
    const std::vector<JsVariant> &entries() const { return m_entries; }

protected:
    bool answers(REFIID iid) const override;

private:
    // Replaces the value of a present key; false when the key is new.
    bool replace(const QString &key, const JsVariant &value);
    void append(const QString &key, JsVariant keyEntry, const JsVariant &value);

    QMap<QString, qint64> m_index;
    std::vector<JsVariant> m_entries;
};
