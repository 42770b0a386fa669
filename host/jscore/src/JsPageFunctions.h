#pragma once
// The functions one page has handed to extension objects, by handle. A handle names its page in
// its upper 32 bits and a function of that page in its lower 32, so that no other page reads it
// as one of its own. A function is kept while a value holds it: every function value the page
// makes carries a holder (in the value's string holder, which copies of the value share), and
// when the last copy of the last such value goes, the page forgets the function. The limit
// counts the functions held now, not those a page ever passed.
#include <jsvalue/JsVariant.h>

#include <QJSValue>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class QJSEngine;

class JsPageFunctions : public std::enable_shared_from_this<JsPageFunctions>
{
public:
    static constexpr std::size_t kMaxHeld = 10000;

    JsPageFunctions(QJSEngine &engine, std::int32_t page);

    // A function value for `function`, holding it; false when the page holds kMaxHeld already.
    bool hold(const QJSValue &function, JsVariant *out);
    // The function behind a handle of this page that something holds, else null.
    QJSValue functionOf(std::int64_t handle) const;
    // The page a handle belongs to.
    static std::int32_t pageOf(std::int64_t handle)
    {
        return std::int32_t(std::uint64_t(handle) >> 32);
    }

private:
    struct Held
    {
        QJSValue function;
        std::weak_ptr<OLECHAR> holder;
    };
    class Releaser;

    std::uint32_t newIndex();
    void release(std::uint32_t index);
    // Takes the released functions out of the page's index. Not done at release: a value may
    // go while the page has an exception under way, which a script call would swallow.
    void forgetReleased();

    const std::int32_t m_page;
    // Function to index, in the page's own closure (a script Map knows functions by identity).
    QJSValue m_indexOf;
    QJSValue m_remember;
    QJSValue m_forget;
    std::unordered_map<std::uint32_t, Held> m_held;
    // Released since the last hold: never more than were held, so at most kMaxHeld.
    std::vector<QJSValue> m_released;
    std::uint32_t m_lastIndex = 0;
};
