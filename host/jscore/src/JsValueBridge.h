#pragma once
// Script values of one page to variants and back. Arguments are converted whole before a call
// and keep nothing of the page: objects become the engine's own IJSONValue, functions the
// host type 0x8001 holding the function's handle in its page. What a page passes is bounded:
// nesting depth, values per call, text length and function handles per page, and an object
// that contains itself is refused.
#include <jsapi/JsVariant.h>
#include <vodizod/jscore.h>

#include <QJSValue>
#include <QString>
#include <QStringList>

#include <vector>

class QJSEngine;

using JsArgs = std::vector<JsVariant>;

class JsValueBridge
{
public:
    static constexpr int kMaxDepth = 32;
    static constexpr int kMaxValues = 100000;
    static constexpr int kMaxTextLength = 1 << 22;
    static constexpr int kMaxHandles = 10000;

    explicit JsValueBridge(QJSEngine &engine);

    // The first `count` values of a call's `arguments`; false with the refusal's text.
    bool toArguments(const QJSValue &args, int count, JsArgs *out, QString *refusal);
    // A result or callback value as a script value of the page.
    QJSValue toScript(const JsVariant &value);
    // The function behind a handle of this page, or undefined.
    QJSValue functionOf(std::int64_t handle) const;

    // The handle a function value holds, or -1 for any other value.
    static std::int64_t handleOf(const JsVariant &value);
    // A VT_SAFEARRAY of VT_BSTR.
    static HRESULT setTextArray(JsVariant *value, const QStringList &texts);
    // The text of an exception value.
    static QString text(const JsVariant &value);
    static QString statusText(HRESULT status);

private:
    class Conversion;

    QJSValue toScript(const VARIANT &value, int depth);
    QJSValue arrayToScript(SAFEARRAY *array, int depth);
    QJSValue objectToScript(IUnknown *object, int depth);
    // A key as a property name; the name the last object had at that position when it is the
    // same, so that results of one shape do not make their names afresh.
    QString keyName(const JsVariant &key, std::size_t position);

    QJSEngine &m_engine;
    // The page's function table, in the page's own closure: handleOf(f) and functionOf(h).
    QJSValue m_handleOf;
    mutable QJSValue m_functionOf;
    static constexpr std::size_t kRememberedKeys = 16;
    std::vector<QString> m_keyNames;
};
