#pragma once
// KIC's dispatcher: registers each notifier's event with the wait center and, on a pool thread,
// lets the notifier re-arm its watch and call its callback, until the callback says stop, the
// watch fails, or the dispatcher stops.
#include "KICNotifier.h"
#include "WaitCenter.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace KIC {

// What addNotifier answers.
constexpr int kAdded = 0;
constexpr int kDispatcherStopped = 2;
constexpr int kDispatcherFull = 3;      // kMaxNotifiers are held already
constexpr int kRegistrationRefused = 5; // the notifier also received error 5
constexpr size_t kMaxNotifiers = 63;

// Held by a shared pointer: a pool callback that drops its own notifier may still be finishing
// when stop() returns (stop no longer sees that notifier), so callbacks hold the impl weakly and
// keep it alive while they run.
class NotifyDispatcherImpl : public std::enable_shared_from_this<NotifyDispatcherImpl>
{
public:
    explicit NotifyDispatcherImpl(std::shared_ptr<kconcurrent::IWaitCenter> waitCenter);
    ~NotifyDispatcherImpl();

    int addNotifier(std::shared_ptr<Notifier> notifier);
    // Stops watching every notifier for good: each one's wait is unregistered (a running
    // callback is waited for) and it receives error 2. Always 0.
    int stop();

private:
    void onWaitSignaled(const std::shared_ptr<Notifier> &notifier, kconcurrent::Handle context,
                        unsigned long result);

    std::atomic<int> m_state{0}; // 0 running, 2 stopped; written under m_mutex
    std::mutex m_mutex;          // guards m_notifiers; the wait center is never called under it
                                 // except to register, which never waits for a callback
    std::vector<std::shared_ptr<Notifier>> m_notifiers;
    std::shared_ptr<kconcurrent::IWaitCenter> m_waitCenter;
};

class NotifyDispatcher
{
public:
    NotifyDispatcher();
    // For tests: a wait center of their own.
    explicit NotifyDispatcher(std::shared_ptr<kconcurrent::IWaitCenter> waitCenter);
    // Stops, then lets the impl go: no callback of a held notifier starts afterwards.
    ~NotifyDispatcher();
    NotifyDispatcher(const NotifyDispatcher &) = delete;
    NotifyDispatcher &operator=(const NotifyDispatcher &) = delete;

    int addNotifier(std::shared_ptr<Notifier> notifier);

private:
    std::shared_ptr<NotifyDispatcherImpl> m_impl;
};

} // namespace KIC
