/*
 * Keeps the page functions listening for each event name and calls them, in the order added, when
 * the event is dispatched. A callback is known by the handle JsValueBridge gives it, and that
 * handle decides what is a duplicate and what a removal matches. The ordered list, the handle set
 * beside it and the per-page count must change together: addListener raises all three, and
 * removeWhere lowers them for both single removals and closing pages. Dispatch works on a copy, so
 * listeners may change the lists while it runs.
 */
#include "JsEventCenter.h"

#include "JsPage.h"
#include "JsPageDirectory.h"
#include "JsValueBridge.h"

#include <algorithm>

namespace {

// Bound for a page that dispatches from its own listener.
constexpr int kMaxDispatchDepth = 16;

const char notAFunction[] = "the callback is not a function";
const char noPage[] = "the call comes from no page";
const char tooManyListeners[] = "too many event listeners";

// S_FALSE is the status for which JsPage::callMember takes its error text from the exception
// value; for other failures it makes a text from the status itself.
HRESULT refuse(JsVariant *exception, const char *text)
{
    if (exception != nullptr)
        exception->setWholeString(QLatin1String(text));
    return S_FALSE;
}

} // namespace

// May erase the name itself, so the iterator passed in must not be used afterwards.
template <typename Match> void JsEventCenter::removeWhere(Names::iterator names, Match match)
{
    Listeners &listeners = names->second;
    const auto end =
        std::remove_if(listeners.inOrder.begin(), listeners.inOrder.end(), [&](const Listener &l) {
            if (!match(l))
                return false;
            *l.live = false;
            listeners.handles.erase(l.handle);
            // The entry is there for each listed listener, because addListener counts before it
            // lists. Dropping it at zero leaves only pages that still listen.
            const auto count = m_counts.find(l.page);
            if (--count->second == 0)
                m_counts.erase(count);
            return true;
        });
    // Their function values go here, and with the last holder each function is forgotten.
    listeners.inOrder.erase(end, listeners.inOrder.end());
    if (listeners.inOrder.empty())
        m_listeners.erase(names);
}

HRESULT JsEventCenter::addListener(const QString &name, JsContext *context, JsVariant *callback,
                                   JsVariant *exception)
{
    if (context == nullptr || m_pages.pageByNumber(context->page) == nullptr)
        return refuse(exception, noPage);
    // A missing callback becomes -1 and is refused below as not a function.
    const std::int64_t handle = callback ? JsValueBridge::handleOf(*callback) : -1;
    // Only the page's own functions: another page's would reach its page through this one.
    if (handle < 0 || JsPageFunctions::pageOf(handle) != context->page)
        return refuse(exception, notAFunction);
    const auto names = m_listeners.find(name);
    // Checked before the limit, so a page that already has 10000 listeners can still add a present
    // one again and get S_OK.
    if (names != m_listeners.end() && names->second.handles.count(handle) != 0)
        return S_OK;
    std::size_t &count = m_counts[context->page];
    if (count >= kMaxListeners)
        return refuse(exception, tooManyListeners);
    ++count;
    // The name is created only once nothing can refuse any more; an earlier lookup with [] would
    // leave an empty name for allEventInfo to list.
    Listeners &listeners = m_listeners[name];
    // A fresh flag per listener: a function removed and added again during a dispatch stays
    // skipped in that dispatch's copy.
    listeners.inOrder.push_back({context->page, handle, *callback, std::make_shared<bool>(true)});
    listeners.handles.insert(handle);
    return S_OK;
}

HRESULT JsEventCenter::removeListener(const QString &name, JsContext *context, JsVariant *callback,
                                      JsVariant *exception)
{
    if (context == nullptr)
        return refuse(exception, noPage);
    // Without a callback, the calling page loses its listeners of this name; other pages keep
    // theirs.
    const bool all = callback == nullptr || callback->isEmpty();
    const std::int64_t handle = all ? -1 : JsValueBridge::handleOf(*callback);
    if (!all && handle < 0)
        return refuse(exception, notAFunction);
    const auto names = m_listeners.find(name);
    if (names == m_listeners.end())
        return S_OK;
    const std::int32_t page = context->page;
    removeWhere(names,
                [&](const Listener &l) { return l.page == page && (all || l.handle == handle); });
    return S_OK;
}

HRESULT JsEventCenter::dispatch(const QString &name, const JsContext *source,
                                const QList<JsVariant> &data)
{
    const auto names = m_listeners.find(name);
    if (names == m_listeners.end())
        return S_OK;
    // The depth is shared by the names of this center: sixteen dispatches may be nested, the
    // seventeenth fails.
    if (m_dispatchDepth >= kMaxDispatchDepth)
        return E_FAIL;
    // A return added between here and the decrement would leave the depth raised for good.
    ++m_dispatchDepth;
    // Listeners may add or remove listeners, also of this name: the ones present now are
    // called, unless removed before their turn. The copies hold their functions meanwhile.
    const std::vector<Listener> listeners = names->second.inOrder;
    const std::int32_t sourcePage = source && !source->isEmpty() ? source->page : -1;
    std::vector<const JsVariant *> args;
    for (const JsVariant &value : data)
        args.push_back(&value);
    // The data are made once in each page that listens, however many listeners it has.
    std::map<std::int32_t, QJSValue> madeIn;
    for (const Listener &listener : listeners) {
        // The page is looked up for each listener, since an earlier one may have closed it.
        JsPage *page = *listener.live ? m_pages.pageByNumber(listener.page) : nullptr;
        if (page == nullptr)
            continue;
        auto made = madeIn.find(listener.page);
        if (made == madeIn.end())
            made = madeIn.emplace(listener.page, page->toScriptList(args)).first;
        // An exception in the listener is reported by the page, so the remaining listeners still
        // run.
        page->callFunction(listener.handle, made->second, page->eventThis(sourcePage));
    }
    --m_dispatchDepth;
    return S_OK;
}

HRESULT JsEventCenter::allEventInfo(JsVariant *result)
{
    if (result == nullptr)
        return E_POINTER;
    QStringList names;
    for (const auto &entry : m_listeners)
        names.append(entry.first);
    return JsValueBridge::setTextArray(result, names);
}

void JsEventCenter::dropPage(std::int32_t page)
{
    for (auto names = m_listeners.begin(); names != m_listeners.end();) {
        // Taken first because removeWhere may erase this name; erasing from a map leaves iterators
        // to other entries valid.
        const auto next = std::next(names);
        removeWhere(names, [page](const Listener &l) { return l.page == page; });
        names = next;
    }
}

IJSEventCenter *JsEventCenters::eventCenterFor(std::int32_t classId)
{
    // Centers share nothing, so the listener limit and the dispatch depth count per class.
    std::unique_ptr<JsEventCenter> &center = m_centers[classId];
    if (!center)
        center = std::make_unique<JsEventCenter>(m_pages);
    return center.get();
}

void JsEventCenters::dropPage(std::int32_t page)
{
    for (auto &center : m_centers)
        center.second->dropPage(page);
}
