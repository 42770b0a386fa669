#pragma once
// Script values of one page to variants and back. Arguments are converted whole before a call
// and keep nothing of the page but its functions: objects become the engine's own IJSONValue,
// arrays VT_SAFEARRAY of VT_VARIANT, functions the host type 0x8001 holding the function's
// handle (JsPageFunctions). What a page passes is bounded per call: nesting depth, values, the
// length of one text and the characters of all of them (a text counted each time it is
// referenced); an object that contains itself is refused, and a getter that throws makes the
// call throw what it threw.
#include "JsPageFunctions.h"

#include <jsvalue/JsVariant.h>
#include <vodizod/jscore.h>

#include <QJSValue>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QJSEngine;

using JsArgs = std::vector<JsVariant>;

class JsValueBridge
{
public:
    static constexpr int kMaxDepth = 32;
    static constexpr int kMaxValues = 100000;
    static constexpr int kMaxTextLength = 1 << 22;
    static constexpr qint64 kMaxCallText = 1 << 24;

    JsValueBridge(QJSEngine &engine, std::int32_t page);

    // Why a call's arguments were not converted: a refusal's text, or a value the page threw
    // while they were read.
    struct Failure
    {
        QString refusal;
        QJSValue thrown;
        bool threw = false;
    };

    // The first `count` values of a call's `arguments`; false with the failure.
    bool toArguments(const QJSValue &args, int count, JsArgs *out, Failure *failure);
    // A result or callback value as a script value of the page.
    QJSValue toScript(const JsVariant &value);
    // Values as an array of the page's script values, for the arguments of a function.
    QJSValue toScriptList(const std::vector<const JsVariant *> &values);
    // The function behind a handle of this page, or null.
    QJSValue functionOf(std::int64_t handle) const { return m_functions->functionOf(handle); }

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
    std::shared_ptr<JsPageFunctions> m_functions;
    // Reads an object's members, an array's items or a date's text in the page's own closure,
    // catching what a getter throws.
    QJSValue m_readObject;
    static constexpr std::size_t kRememberedKeys = 16;
    std::vector<QString> m_keyNames;
};
