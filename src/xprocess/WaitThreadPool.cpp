#include "WaitThreadPool.h"

#include "platform/ThreadPoolWait.h"

namespace kconcurrent {

UserCallbackWrapper::UserCallbackWrapper(WaitCallback callback, Handle handle)
    : m_callback(std::move(callback)), m_handle(handle)
{
}

void UserCallbackWrapper::start()
{
    std::lock_guard<std::mutex> lock(m_armMutex);
    if (m_stopped)
        return;
    m_active = true;
    m_wait->set(m_handle);
}

void UserCallbackWrapper::stop()
{
    std::lock_guard<std::mutex> lock(m_armMutex);
    m_stopped = true;
    m_active = false;
    m_wait->set(-1);
}

void UserCallbackWrapper::onSignaled(unsigned long result)
{
    if (m_callback)
        m_callback(m_handle, result);
    std::lock_guard<std::mutex> lock(m_armMutex);
    if (m_active)
        m_wait->set(m_handle);
}

PlatformWait::PlatformWait(std::shared_ptr<UserCallbackWrapper> wrapper,
                           std::unique_ptr<kplatform::ThreadPoolWait> wait)
    : m_wrapper(std::move(wrapper)), m_wait(std::move(wait))
{
    m_wrapper->attach(m_wait.get());
}

PlatformWait::~PlatformWait()
{
    stop();
    m_wait.reset();
}

void PlatformWait::start()
{
    m_wrapper->start();
}

void PlatformWait::stop()
{
    m_wrapper->stop();
    m_wait->waitForCallbacks();
}

PlatformWaitThreadPool &PlatformWaitThreadPool::instance()
{
    static PlatformWaitThreadPool pool;
    return pool;
}

std::unique_ptr<IWait> PlatformWaitThreadPool::createWait(Handle handle, WaitCallback callback)
{
    auto wrapper = std::make_shared<UserCallbackWrapper>(std::move(callback), handle);
    auto wait = kplatform::ThreadPoolWait::create(
        [wrapper](unsigned long result) { wrapper->onSignaled(result); });
    if (!wait)
        return nullptr;
    return std::make_unique<PlatformWait>(std::move(wrapper), std::move(wait));
}

} // namespace kconcurrent
