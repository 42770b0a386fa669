#pragma once
// One page: a script of the host run in a QJSEngine of its own on the host thread. It sees the
// registered extension objects under their global names, one function per member, and a
// console whose lines the engine reports. The page keeps a handle for every function it hands
// to an object while something holds it, so that callbacks reach it later by handle.
#include "JsValueBridge.h"

#include <vodizod/jscore.h>

#include <QJSEngine>
#include <QJSValue>
#include <QObject>
#include <QString>

#include <vector>

class JsPage;

// What a page's script reaches: the member calls and the console. Kept out of the page's
// global scope: only the functions made for the page hold it.
class JsPageBridge : public QObject
{
    Q_OBJECT
public:
    explicit JsPageBridge(JsPage &page) : m_page(page) {}

    Q_INVOKABLE QJSValue call(int object, int member, int count, const QJSValue &args);
    // What the last call's arguments threw while they were read; the call answered the
    // page's thrown mark in its place.
    Q_INVOKABLE QJSValue takeThrown();
    Q_INVOKABLE void log(const QString &text);

private:
    JsPage &m_page;
};

class JsPage : public QObject
{
    Q_OBJECT
public:
    JsPage(const QString &name, std::int32_t number);

    QString name() const { return m_name; }
    std::int32_t number() const { return m_number; }
    JsContext context() const { return JsContext{m_number, 0}; }
    QJSEngine &engine() { return m_engine; }

    // Gives the page a global `name` with one function per member of the class information.
    void addGlobal(const QString &name, IJSExtentionObject *object, const JsClassInfo &info);
    // Runs code in the page's global scope; an exception that reaches the top is reported.
    void run(const QString &code);
    // Calls the function behind a handle with the values as arguments and `thisObject` as
    // `this`; an exception it throws is reported. False when the handle names no function of
    // this page.
    bool callFunction(std::int64_t handle, const std::vector<const JsVariant *> &args,
                      const QJSValue &thisObject = QJSValue());
    // The same with arguments already made in this page (toScriptList).
    bool callFunction(std::int64_t handle, const QJSValue &args, const QJSValue &thisObject);
    QJSValue toScriptList(const std::vector<const JsVariant *> &values)
    {
        return m_values.toScriptList(values);
    }
    // `this` of an event's listener: an object whose `source` is the source page's number.
    QJSValue eventThis(std::int32_t sourcePage);

    // For the bridge.
    QJSValue callMember(int object, int member, int count, const QJSValue &args);
    QJSValue takeThrown();
    void log(const QString &text) { emit consoleText(text); }

signals:
    void consoleText(const QString &text);
    void uncaughtError(const QString &text);

private:
    void report(const QJSValue &outcome);

    const QString m_name;
    const std::int32_t m_number;
    // First, so that every script value below goes before it.
    QJSEngine m_engine;
    JsPageBridge m_bridge;
    JsValueBridge m_values;
    QJSValue m_runner;
    // Answered by a member call in place of its result when reading its arguments threw; the
    // member's function then throws what was thrown. No script of the page can reach it.
    QJSValue m_thrownMark;
    QJSValue m_thrown;
    std::vector<IJSExtentionObject *> m_objects;
};
