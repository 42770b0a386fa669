#pragma once
// The host's script engine: pages on QJSEngine behind the engine interfaces that extension
// objects use. Made once by the host program, on the host thread; while it exists it is the
// process's engine (vodizod::GetZEBJSCore). Pages are named by the host; each runs in its own
// QJSEngine, with the context (page number, 0), page numbers counting from 1. The host hands
// it its extension objects through their factories, which register them with its registry.
#include <vodizod/jscore.h>

#include <QObject>
#include <QString>

#include <map>
#include <memory>

#define JSCORE_API __attribute__((visibility("default")))

class QJSEngine;
class JsClassRegistry;
class JsEventCenters;
class JsPage;

class JSCORE_API ZebJsEngine : public QObject, public IZEBJSCore
{
    Q_OBJECT
public:
    explicit ZebJsEngine(QObject *parent = nullptr);
    ~ZebJsEngine() override;

    // A test's own hook; null by default.
    void setExtensionHook(IJSExtensionHook *hook) { m_hook = hook; }

    // Opens a page and runs its code; false (with the reason) when the name is taken.
    bool openPage(const QString &name, const QString &code, QString *error);
    // Runs code in an open page; false when there is no such page.
    bool evaluate(const QString &name, const QString &code);
    // Drops the page with its listeners and callbacks; false when there is no such page.
    bool closePage(const QString &name);
    bool hasPage(const QString &name) const;
    // The page's own QJSEngine, for natives of the host's own; null when there is no such page.
    QJSEngine *pageEngine(const QString &name) const;

    IJSCallbackInvoker *callbackInvoker() override;
    IJSClassIdSource *classIdSource() override;
    IJSEventCenterFactory *eventCenterFactory() override;
    IJSClassRegistry *classRegistry() override;
    IJSExtensionHook *extensionHook() override { return m_hook; }

signals:
    // A console line of a page, and an exception that reached the top of a page.
    void pageText(const QString &page, const QString &text);
    void pageError(const QString &page, const QString &text);

private:
    class Services;

    JsPage *page(const QString &name) const;

    std::unique_ptr<Services> m_services;
    std::map<QString, std::unique_ptr<JsPage>> m_pages;
    IJSExtensionHook *m_hook = nullptr;
    std::int32_t m_nextPage = 1;
};
