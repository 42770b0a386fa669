#pragma once
// kconcurrent's waits on the platform's thread pool (platform/ThreadPoolWait.h).
#include <functional>
#include <memory>
#include <mutex>

namespace kplatform {
class ThreadPoolWait;
}

namespace kconcurrent {

// A waitable descriptor: an eventfd, an inotify descriptor, a registry watch's event.
using Handle = int;
// Called with (the waited handle, the wait result: 0 when the handle became readable).
using WaitCallback = std::function<void(Handle, unsigned long)>;

class IWait
{
public:
    virtual ~IWait() = default;
    // Arms the wait; it re-arms itself after each callback until stop.
    virtual void start() {}
    // Disarms for good and waits for a running callback, unless called from inside it.
    virtual void stop() {}
};

class IWaitThreadPool
{
public:
    virtual ~IWaitThreadPool() = default;
    // A wait for handle, not started; null when none can be made.
    virtual std::unique_ptr<IWait> createWait(Handle handle, WaitCallback callback) = 0;
};

// The registered function with its handle, and the arm state its pool callback and stop share.
// The pool wait's own callback holds the wrapper, so the wrapper lives as long as the pool wait
// and any callback of it that runs.
class UserCallbackWrapper
{
public:
    UserCallbackWrapper(WaitCallback callback, Handle handle);

    // The pool wait this wrapper arms; set once, before start.
    void attach(kplatform::ThreadPoolWait *wait) { m_wait = wait; }
    // Does nothing once stopped: a wait removed before it started stays disarmed.
    void start();
    // For good: once stop has begun nothing arms the wait again, since start, stop and the
    // re-arm after a callback all run under the arm mutex.
    void stop();
    // On a pool thread: the registered function, then the next arm unless stopped.
    void onSignaled(unsigned long result);

private:
    const WaitCallback m_callback;
    const Handle m_handle;
    kplatform::ThreadPoolWait *m_wait = nullptr;
    std::mutex m_armMutex; // guards the two flags and every arm of m_wait
    bool m_active = false;
    bool m_stopped = false;
};

class PlatformWait : public IWait
{
public:
    PlatformWait(std::shared_ptr<UserCallbackWrapper> wrapper,
                 std::unique_ptr<kplatform::ThreadPoolWait> wait);
    // Stops, then closes the pool wait (which drains its callbacks), then lets the wrapper go.
    ~PlatformWait() override;

    void start() override;
    void stop() override;

private:
    std::shared_ptr<UserCallbackWrapper> m_wrapper;
    std::unique_ptr<kplatform::ThreadPoolWait> m_wait;
};

class PlatformWaitThreadPool : public IWaitThreadPool
{
public:
    static PlatformWaitThreadPool &instance();
    std::unique_ptr<IWait> createWait(Handle handle, WaitCallback callback) override;
};

} // namespace kconcurrent
