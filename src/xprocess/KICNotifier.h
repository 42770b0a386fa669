#pragma once
// KIC: calls a function whenever a registry key under HKEY_CURRENT_USER, or anything below it,
// changes, whichever process made the change. A notifier owns the key's change watch, whose
// event the dispatcher (KICNotifyDispatcher.h) registers with the wait center.
#include "WaitThreadPool.h"

#include <functional>
#include <memory>
#include <string>

namespace kplatform {
class RegistryWatch;
}

namespace KIC {

// The codes the error callback receives.
constexpr int kErrorRearmFailed = 1;        // the watch could not be armed again; dropped
constexpr int kErrorDispatcherStopped = 2;  // the dispatcher stopped while holding the notifier
constexpr int kErrorRegistrationFailed = 5; // the wait center refused the event; dropped

class NotifierImpl
{
public:
    NotifierImpl(std::function<bool()> callback, std::function<void(int)> errorCallback);
    virtual ~NotifierImpl();
    NotifierImpl(const NotifierImpl &) = delete;
    NotifierImpl &operator=(const NotifierImpl &) = delete;

    virtual bool isValid() const { return m_event >= 0; }
    // On a pool thread after the event was signalled: the callback's result, whether to keep
    // watching (false without a callback).
    virtual bool onSignaled();
    virtual void onError(int code);

    kconcurrent::Handle event() const { return m_event; }

protected:
    kconcurrent::Handle m_event = -1;

private:
    const std::function<bool()> m_callback;
    const std::function<void(int)> m_errorCallback;
};

class BroadcastNotifierImpl : public NotifierImpl
{
public:
    BroadcastNotifierImpl(const std::string &keyPath, std::function<bool()> callback,
                          std::function<void(int)> errorCallback);
    ~BroadcastNotifierImpl() override;

    // Re-arms the watch before the callback, so that a change made while the callback runs
    // signals again; a failed re-arm reports error 1 and ends the watching.
    bool onSignaled() override;

private:
    std::unique_ptr<kplatform::RegistryWatch> m_watch;
};

class Notifier
{
public:
    virtual ~Notifier();
    Notifier(const Notifier &) = delete;
    Notifier &operator=(const Notifier &) = delete;

    bool isValid() const { return m_impl->isValid(); }
    kconcurrent::Handle handle() const { return m_impl->event(); }
    NotifierImpl &impl() const { return *m_impl; }

protected:
    explicit Notifier(std::unique_ptr<NotifierImpl> impl);

private:
    std::unique_ptr<NotifierImpl> m_impl;
};

class BroadcastNotifier : public Notifier
{
public:
    // keyPath relative to HKEY_CURRENT_USER, backslashes between the parts
    // ("Software\\Halvern\\Vivura\\6.0\\plugins\\kpallex\\60\\notify"); a key that does not
    // exist yet is watched from its creation on. Invalid when the watch cannot be set up; it
    // then reports nothing.
    BroadcastNotifier(const std::string &keyPath, std::function<bool()> callback,
                      std::function<void(int)> errorCallback);
};

} // namespace KIC
