/*
 * Opens, runs and closes named script pages and gives extension objects the services they call
 * back through. A page is in two maps: m_pages owns it by name, and Services::pages points at it
 * by number, so opening and closing have to change both. Callbacks carry a page number rather than
 * a pointer, and invoke() looks it up at the time of the call. While it lives, the engine is
 * registered as the process's ZEBJSCore.
 */
#include "jscore/ZebJsEngine.h"

#include "JsClassRegistry.h"
#include "JsEventCenter.h"
#include "JsPage.h"
#include "JsPageDirectory.h"
#include "JsValueBridge.h"

#include <vector>

// The engine's objects that extension objects reach through it.
class ZebJsEngine::Services final : public IJSCallbackInvoker,
                                    public IJSClassIdSource,
                                    public JsPageDirectory
{
public:
    // Members are built in the order of their declaration, so pages does not exist yet: the
    // constructor of centers may keep this directory but must not look up a page.
    Services() : centers(*this) {}

    JsPage *pageByNumber(std::int32_t number) const override
    {
        const auto found = pages.find(number);
        return found == pages.end() ? nullptr : found->second;
    }

    std::int32_t newClassId(std::int32_t) override { return ++lastClassId; }

    HRESULT invoke(const JsContext *context, const JsVariant *callback, JsVariant *args,
                   std::int32_t count, std::int32_t, JsVariant *result) override
    {
        if (result != nullptr)
            result->clear();
        if (count < 0 || (count > 0 && args == nullptr))
            return E_INVALIDARG;
        // A callback whose page has closed, or that is no function, is dropped.
        JsPage *page = context ? pageByNumber(context->page) : nullptr;
        const std::int64_t handle = callback ? JsValueBridge::handleOf(*callback) : -1;
        // S_FALSE is a success code, so a caller that tests only for failure carries on.
        if (page == nullptr || handle < 0)
            return S_FALSE;
        // Pointers to the caller's values, not copies; they have to stay valid until callFunction
        // returns.
        std::vector<const JsVariant *> values;
        for (std::int32_t i = 0; i < count; ++i)
            values.push_back(&args[i]);
        return page->callFunction(handle, values) ? S_OK : S_FALSE;
    }

    // Asked once per object; a refusal is asked again by the next page.
    const JsClassInfo &classInfo(IJSExtentionObject *object)
    {
        auto found = infos.find(object);
        if (found != infos.end())
            return found->second;
        JsClassInfo info;
        if (object->getClassInfo(0, &info) != S_OK)
            return noMembers;
        // The reference stays good when more objects are added, since a std::map does not move its
        // entries.
        return infos.emplace(object, std::move(info)).first->second;
    }

    JsClassRegistry registry;
    JsEventCenters centers;
    std::map<std::int32_t, JsPage *> pages;
    std::map<IJSExtentionObject *, JsClassInfo> infos;
    const JsClassInfo noMembers;
    std::int32_t lastClassId = 0;
};

ZebJsEngine::ZebJsEngine(QObject *parent) : QObject(parent), m_services(new Services)
{
    vodizod::setZEBJSCore(this);
}

ZebJsEngine::~ZebJsEngine()
{
    // Withdrawn first, so that nobody finds the engine through vodizod while its pages close.
    vodizod::setZEBJSCore(nullptr);
    while (!m_pages.empty())
        closePage(m_pages.begin()->first);
}

bool ZebJsEngine::openPage(const QString &name, const QString &code, QString *error)
{
    if (m_pages.count(name) != 0) {
        *error = QStringLiteral("page %1 is open already").arg(name);
        return false;
    }
    const std::int32_t number = m_nextPage++;
    auto page = std::make_unique<JsPage>(name, number);
    connect(page.get(), &JsPage::consoleText, this,
            [this, name](const QString &text) { emit pageText(name, text); });
    connect(page.get(), &JsPage::uncaughtError, this,
            [this, name](const QString &text) { emit pageError(name, text); });
    // Connected above and given its globals here, before its code runs. A page gets the objects
    // registered by now; later ones reach only pages opened later.
    for (const JsClassRegistry::Entry &entry : m_services->registry.entries())
        page->addGlobal(entry.name, entry.object, m_services->classInfo(entry.object));
    JsPage *opened = page.get();
    // Entered in both maps before run(), because the code may cause a callback at once, and that
    // looks for the page by number.
    m_services->pages[number] = opened;
    m_pages[name] = std::move(page);
    opened->run(code);
    // Says that the page was opened, not that its code ran without an error; errors arrive through
    // pageError.
    return true;
}

bool ZebJsEngine::evaluate(const QString &name, const QString &code)
{
    JsPage *found = page(name);
    if (found == nullptr)
        return false;
    found->run(code);
    return true;
}

bool ZebJsEngine::closePage(const QString &name)
{
    const auto found = m_pages.find(name);
    if (found == m_pages.end())
        return false;
    const std::int32_t number = found->second->number();
    // Out of the directory before it is destroyed, so a callback arriving during the teardown
    // finds no page instead of a half-destroyed one.
    m_services->pages.erase(number);
    m_services->centers.dropPage(number);
    // Its callbacks go with its engine: the handles other objects keep find no page.
    m_pages.erase(found);
    return true;
}

bool ZebJsEngine::hasPage(const QString &name) const
{
    return page(name) != nullptr;
}

// The pointer is good only until the page closes.
QJSEngine *ZebJsEngine::pageEngine(const QString &name) const
{
    JsPage *found = page(name);
    return found ? &found->engine() : nullptr;
}

JsPage *ZebJsEngine::page(const QString &name) const
{
    const auto found = m_pages.find(name);
    return found == m_pages.end() ? nullptr : found->second.get();
}

// Like the getters below, returns a pointer into m_services, which the engine keeps; callers must
// not delete it or use it after the engine is gone.
IJSCallbackInvoker *ZebJsEngine::callbackInvoker()
{
    return m_services.get();
}

IJSClassIdSource *ZebJsEngine::classIdSource()
{
    return m_services.get();
}

IJSEventCenterFactory *ZebJsEngine::eventCenterFactory()
{
    return &m_services->centers;
}

IJSClassRegistry *ZebJsEngine::classRegistry()
{
    return &m_services->registry;
}
