#include "JsPageFunctions.h"

#include <QJSEngine>

namespace {

// The Map's methods are bound before the page's code runs, so that a page that replaces them
// reaches none of this.
const char indexScript[] = R"JS((function () {
    var call = Function.prototype.call;
    var get = call.bind(Map.prototype.get);
    var set = call.bind(Map.prototype.set);
    var remove = call.bind(Map.prototype.delete);
    var indexes = new Map();
    return [
        function (f) { var index = get(indexes, f); return index === undefined ? 0 : index; },
        function (f, index) { set(indexes, f, index); },
        function (f) { remove(indexes, f); }
    ];
}))JS";

// What a function's holder points at: no text, only something that is not null.
OLECHAR s_heldMark;

} // namespace

// Runs when the last value that shares a holder goes; the page may have closed before.
class JsPageFunctions::Releaser
{
public:
    Releaser(std::weak_ptr<JsPageFunctions> functions, std::uint32_t index)
        : m_functions(std::move(functions)), m_index(index)
    {
    }

    void operator()(OLECHAR *) const
    {
        if (const std::shared_ptr<JsPageFunctions> functions = m_functions.lock())
            functions->release(m_index);
    }

private:
    std::weak_ptr<JsPageFunctions> m_functions;
    std::uint32_t m_index;
};

JsPageFunctions::JsPageFunctions(QJSEngine &engine, std::int32_t page) : m_page(page)
{
    const QJSValue table = engine.evaluate(QLatin1String(indexScript)).call();
    m_indexOf = table.property(0);
    m_remember = table.property(1);
    m_forget = table.property(2);
}

bool JsPageFunctions::hold(const QJSValue &function, JsVariant *out)
{
    forgetReleased();
    std::uint32_t index = m_indexOf.call({function}).toUInt();
    std::shared_ptr<OLECHAR> holder;
    const auto found = m_held.find(index);
    if (found != m_held.end())
        holder = found->second.holder.lock();
    if (!holder) {
        if (m_held.size() >= kMaxHeld)
            return false;
        index = newIndex();
        holder = std::shared_ptr<OLECHAR>(&s_heldMark, Releaser(weak_from_this(), index));
        m_held[index] = Held{function, holder};
        m_remember.call({function, index});
    }
    out->setHostValue(VT_JS_FUNCTION, (std::uint64_t(std::uint32_t(m_page)) << 32) | index,
                      std::move(holder));
    return true;
}

QJSValue JsPageFunctions::functionOf(std::int64_t handle) const
{
    if (pageOf(handle) != m_page)
        return QJSValue(QJSValue::NullValue);
    const auto found = m_held.find(std::uint32_t(handle));
    return found == m_held.end() ? QJSValue(QJSValue::NullValue) : found->second.function;
}

std::uint32_t JsPageFunctions::newIndex()
{
    // Indexes go round after 2^32 - 1 functions; one still held is never given out again.
    do
        ++m_lastIndex;
    while (m_lastIndex == 0 || m_held.count(m_lastIndex) != 0);
    return m_lastIndex;
}

void JsPageFunctions::release(std::uint32_t index)
{
    const auto found = m_held.find(index);
    if (found == m_held.end())
        return;
    m_released.push_back(std::move(found->second.function));
    m_held.erase(found);
}

void JsPageFunctions::forgetReleased()
{
    for (const QJSValue &function : m_released)
        m_forget.call({function});
    m_released.clear();
}
