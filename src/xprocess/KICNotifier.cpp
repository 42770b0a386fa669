#include "KICNotifier.h"

#include "platform/RegistryWatch.h"

namespace KIC {

NotifierImpl::NotifierImpl(std::function<bool()> callback, std::function<void(int)> errorCallback)
    : m_callback(std::move(callback)), m_errorCallback(std::move(errorCallback))
{
}

NotifierImpl::~NotifierImpl() = default;

bool NotifierImpl::onSignaled()
{
    return m_callback ? m_callback() : false;
}

void NotifierImpl::onError(int code)
{
    if (m_errorCallback)
        m_errorCallback(code);
}

BroadcastNotifierImpl::BroadcastNotifierImpl(const std::string &keyPath,
                                             std::function<bool()> callback,
                                             std::function<void(int)> errorCallback)
    : NotifierImpl(std::move(callback), std::move(errorCallback)),
      m_watch(
          std::make_unique<kplatform::RegistryWatch>(kplatform::RegistryHive::CurrentUser, keyPath))
{
    if (m_watch->isValid() && m_watch->arm())
        m_event = m_watch->eventFd();
}

BroadcastNotifierImpl::~BroadcastNotifierImpl() = default;

bool BroadcastNotifierImpl::onSignaled()
{
    if (!m_watch->arm()) {
        onError(kErrorRearmFailed);
        return false;
    }
    return NotifierImpl::onSignaled();
}

Notifier::Notifier(std::unique_ptr<NotifierImpl> impl) : m_impl(std::move(impl)) {}

Notifier::~Notifier() = default;

BroadcastNotifier::BroadcastNotifier(const std::string &keyPath, std::function<bool()> callback,
                                     std::function<void(int)> errorCallback)
    : Notifier(std::make_unique<BroadcastNotifierImpl>(keyPath, std::move(callback),
                                                       std::move(errorCallback)))
{
}

} // namespace KIC
