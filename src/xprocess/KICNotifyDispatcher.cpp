#include "KICNotifyDispatcher.h"

#include <algorithm>

namespace KIC {

NotifyDispatcherImpl::NotifyDispatcherImpl(std::shared_ptr<kconcurrent::IWaitCenter> waitCenter)
    : m_waitCenter(std::move(waitCenter))
{
}

NotifyDispatcherImpl::~NotifyDispatcherImpl() = default;

int NotifyDispatcherImpl::addNotifier(std::shared_ptr<Notifier> notifier)
{
    if (!notifier || !notifier->isValid())
        return kRegistrationRefused;
    {
        // Checked and registered under the lock, so that a stop that already took the list
        // cannot miss a notifier added beside it.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state.load(std::memory_order_acquire) == 2)
            return kDispatcherStopped;
        if (m_notifiers.size() >= kMaxNotifiers)
            return kDispatcherFull;
        m_notifiers.push_back(notifier);
        const bool registered =
            m_waitCenter->registerWait(notifier.get(), notifier->handle(),
                                       [weakSelf = weak_from_this(), notifier](
                                           kconcurrent::Handle context, unsigned long result) {
                                           if (const auto self = weakSelf.lock())
                                               self->onWaitSignaled(notifier, context, result);
                                       });
        if (registered)
            return kAdded;
        // Drop the entry just added, not an earlier one of the same notifier whose wait runs.
        m_notifiers.pop_back();
    }
    notifier->impl().onError(kErrorRegistrationFailed);
    return kRegistrationRefused;
}

void NotifyDispatcherImpl::onWaitSignaled(const std::shared_ptr<Notifier> &notifier,
                                          kconcurrent::Handle context, unsigned long result)
{
    if (result != 0 || context != notifier->handle())
        return;
    if (notifier->impl().onSignaled())
        return;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = std::find(m_notifiers.begin(), m_notifiers.end(), notifier);
        if (it != m_notifiers.end()) {
            m_notifiers.erase(it);
            found = true;
        }
    }
    // From inside the wait's own callback: returns without waiting for itself.
    if (found)
        m_waitCenter->unregisterWait(notifier.get(), notifier->handle());
}

int NotifyDispatcherImpl::stop()
{
    std::vector<std::shared_ptr<Notifier>> taken;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.store(2, std::memory_order_release);
        taken.swap(m_notifiers);
    }
    for (const auto &notifier : taken) {
        m_waitCenter->unregisterWait(notifier.get(), notifier->handle());
        notifier->impl().onError(kErrorDispatcherStopped);
    }
    return 0;
}

NotifyDispatcher::NotifyDispatcher() : NotifyDispatcher(kconcurrent::WaitCenter::instance()) {}

NotifyDispatcher::NotifyDispatcher(std::shared_ptr<kconcurrent::IWaitCenter> waitCenter)
    : m_impl(std::make_shared<NotifyDispatcherImpl>(std::move(waitCenter)))
{
}

NotifyDispatcher::~NotifyDispatcher()
{
    m_impl->stop();
}

int NotifyDispatcher::addNotifier(std::shared_ptr<Notifier> notifier)
{
    return m_impl->addNotifier(std::move(notifier));
}

} // namespace KIC
