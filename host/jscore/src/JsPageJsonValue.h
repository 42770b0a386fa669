#pragma once
// The engine's own JSON object: a page's object as the extension objects read it, its keys in
// ascending order. Made by the value bridge, owned by its references.
#include <jsapi/JsVariant.h>
#include <vodizod/jscore.h>

#include <QString>

#include <atomic>
#include <map>

class JsPageJsonValue final : public IJSONValue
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
    HRESULT setValue(const QString &key, const VARIANT &value) override;
    HRESULT getItem(const QString &key, JsVariant *out) override;
    HRESULT setItem(const QString &key, const JsVariant &value) override;
    HRESULT setBool(const QString &key, bool value) override;
    HRESULT setInt(const QString &key, std::int32_t value) override;
    HRESULT setInt64(const QString &key, std::int64_t value) override;
    HRESULT setDouble(const QString &key, double value) override;
    HRESULT setString(const QString &key, const QString &text) override;
    HRESULT set(const QString &key, const JsVariant &value) override;
    bool getBool(const QString &key, bool defaultValue) override;
    std::int32_t getInt(const QString &key, std::int32_t defaultValue) override;
    std::int64_t getInt64(const QString &key, std::int64_t defaultValue) override;
    double getDouble(const QString &key, double defaultValue) override;
    QString getString(const QString &key, const QString &defaultValue) override;
    HRESULT getObject(const QString &key, IJSONValue **out) override;

private:
    ~JsPageJsonValue() override = default;

    // The value of a key converted to `type`; false for a missing, empty or null value.
    bool read(const QString &key, VARTYPE type, VARIANT *out) const;

    std::atomic<std::uint32_t> m_refs{1};
    std::map<QString, JsVariant> m_items;
};
