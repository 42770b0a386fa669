#pragma once
// The engine's own JSON object: a page's object as the extension objects read it, its keys in
// ascending order. Made by the value bridge, owned by its references.
#include <jsvalue/JsJsonAccess.h>
#include <jsvalue/JsVariant.h>
#include <jsvalue/KJCExtensionKit.h>
#include <vodizod/jscore.h>

#include <QString>

#include <map>

class JsPageJsonValue final : public JsJsonAccess<KJCUnknownWarp<IJSONValue>>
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

protected:
    bool answers(REFIID iid) const override { return iid == IID_IJSONValue; }

private:
    ~JsPageJsonValue() override = default;

    std::map<QString, JsVariant> m_items;
};
