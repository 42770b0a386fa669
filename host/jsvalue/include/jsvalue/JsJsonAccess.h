#pragma once
// The typed reads and writes of a JSON object for scripts, on top of its own getItem and setItem:
// the module's result objects and the host engine's page objects answer them alike.
#include <jsvalue/JsVariant.h>

#include <vodizod/jscore.h>

#include <QString>

template <class Base> class JsJsonAccess : public Base
{
public:
    // Assigned, not shared: a string is duplicated.
    HRESULT setValue(const QString &key, const VARIANT &value) override
    {
        JsVariant assigned;
        const HRESULT status = assigned.assign(value);
        return status == S_OK ? this->setItem(key, assigned) : status;
    }
    HRESULT setBool(const QString &key, bool value) override
    {
        return this->setItem(key, JsVariant(value));
    }
    HRESULT setInt(const QString &key, std::int32_t value) override
    {
        return this->setItem(key, JsVariant(value));
    }
    HRESULT setInt64(const QString &key, std::int64_t value) override
    {
        return this->setItem(key, JsVariant(value));
    }
    HRESULT setDouble(const QString &key, double value) override
    {
        return this->setItem(key, JsVariant(value));
    }
    HRESULT setString(const QString &key, const QString &text) override
    {
        return this->setItem(key, JsVariant(text));
    }
    HRESULT set(const QString &key, const JsVariant &value) override
    {
        return this->setItem(key, value);
    }

    bool getBool(const QString &key, bool defaultValue) override
    {
        JsVariant value;
        return readAs(key, VT_BOOL, &value) ? value.boolValue() : defaultValue;
    }
    std::int32_t getInt(const QString &key, std::int32_t defaultValue) override
    {
        JsVariant value;
        return readAs(key, VT_I4, &value) ? value.intValue() : defaultValue;
    }
    std::int64_t getInt64(const QString &key, std::int64_t defaultValue) override
    {
        JsVariant value;
        return readAs(key, VT_I8, &value) ? value.int64Value() : defaultValue;
    }
    double getDouble(const QString &key, double defaultValue) override
    {
        JsVariant value;
        return readAs(key, VT_R8, &value) ? value.doubleValue() : defaultValue;
    }
    // A value without a text view reads as the empty text, not as the default.
    QString getString(const QString &key, const QString &defaultValue) override
    {
        JsVariant value;
        return read(key, &value) ? value.toQString() : defaultValue;
    }
    // out is written only on success, with one reference for the caller.
    HRESULT getObject(const QString &key, IJSONValue **out) override
    {
        if (!out)
            return E_FAIL;
        JsVariant value;
        if (!read(key, &value))
            return E_FAIL;
        IJSONValue *object = value.asJsonValue();
        if (!object)
            return E_FAIL;
        *out = object;
        return S_OK;
    }

private:
    // False for a missing key or a value that holds nothing (VT_EMPTY, VT_NULL).
    bool read(const QString &key, JsVariant *out)
    {
        return this->getItem(key, out) == S_OK && out->type() != VT_EMPTY && out->type() != VT_NULL;
    }
    // The value converted to `type`; one that does not convert reads as the type's zero, not as
    // the caller's default.
    bool readAs(const QString &key, VARTYPE type, JsVariant *out)
    {
        if (!read(key, out))
            return false;
        if (out->type() != type && out->changeType(type) != S_OK) {
            const JsVariant nothing;
            out->changeType(type, &nothing);
        }
        return true;
    }
};
