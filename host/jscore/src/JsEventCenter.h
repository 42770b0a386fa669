#pragma once
// The event center of one class: the pages' listeners by event name, called in the order they
// were added. A listener keeps its page's function value, which holds the function for as long
// as the listener stays. Each page may have kMaxListeners of them.
#include <vodizod/jscore.h>

#include <jsvalue/JsVariant.h>

#include <QString>

#include <map>
#include <memory>
#include <set>
#include <vector>

class JsPageDirectory;

class JsEventCenter final : public IJSEventCenter
{
public:
    static constexpr std::size_t kMaxListeners = 10000;

    explicit JsEventCenter(const JsPageDirectory &pages) : m_pages(pages) {}

    HRESULT addListener(const QString &name, JsContext *context, JsVariant *callback,
                        JsVariant *exception) override;
    HRESULT removeListener(const QString &name, JsContext *context, JsVariant *callback,
                           JsVariant *exception) override;
    HRESULT dispatch(const QString &name, const JsContext *source,
                     const QList<JsVariant> &data) override;
    HRESULT allEventInfo(JsVariant *result) override;

    // A page that closes takes its listeners with it.
    void dropPage(std::int32_t page);

private:
    struct Listener
    {
        std::int32_t page;
        std::int64_t handle;
        JsVariant callback;
        // Cleared when the listener is removed, so that a dispatch under way skips it.
        std::shared_ptr<bool> live;
    };
    // The listeners of one name, and their handles (which name their page), to find one fast.
    struct Listeners
    {
        std::vector<Listener> inOrder;
        std::set<std::int64_t> handles;
    };
    using Names = std::map<QString, Listeners>;

    // Drops the listeners of one name that match; an empty list loses its name.
    template <typename Match> void removeWhere(Names::iterator names, Match match);

    const JsPageDirectory &m_pages;
    Names m_listeners;
    // Listeners per page.
    std::map<std::int32_t, std::size_t> m_counts;
    int m_dispatchDepth = 0;
};

// The event centers of the classes, one per class id, made when first asked for.
class JsEventCenters final : public IJSEventCenterFactory
{
public:
    explicit JsEventCenters(const JsPageDirectory &pages) : m_pages(pages) {}

    IJSEventCenter *eventCenterFor(std::int32_t classId) override;
    void dropPage(std::int32_t page);

private:
    const JsPageDirectory &m_pages;
    std::map<std::int32_t, std::unique_ptr<JsEventCenter>> m_centers;
};
