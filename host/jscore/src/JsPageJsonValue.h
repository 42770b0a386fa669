#pragma once
// The engine's own JSON object: a page's object as the extension objects read it, its keys in
// ascending order. Made by the value bridge, owned by its references.
#include <jsapi/JsJsonAccess.h>
#include <jsapi/JsVariant.h>
#include <vodizod/jscore.h>

#include <QString>

#include <atomic>
#include <map>

class JsPageJsonValue final : public JsJsonAccess<IJSONValue>
{
public:
    HRESULT QueryInterface(REFIID iid, void **object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    std::int32_t count() override;
    HRESULT getItems(std::int32_t maxCount, JsVariant *keys, JsVariant *values) override;

    HRESULT clear() override;
    HRESULT keys(QList<QString> *keys) override;
    bool contains(const QString &key) override;
    HRESULT getValue(const QString &key, VARIANT *out) override;
    HRESULT getItem(const QString &key, JsVariant *out) override;
    HRESULT setItem(const QString &key, const JsVariant &value) override;

private:
    ~JsPageJsonValue() override = default;

    std::atomic<std::uint32_t> m_refs{1};
    std::map<QString, JsVariant> m_items;
};
