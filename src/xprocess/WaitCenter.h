#pragma once
// kconcurrent: waits on waitable descriptors without a thread per descriptor. Every registered
// descriptor gets a wait on the process's thread pool; when it becomes readable the pool calls
// the registered function on one of its threads and then waits on it again, until the pair is
// unregistered. The process-wide wait center keeps the registrations by the caller's key and the
// descriptor.
#include "WaitThreadPool.h"

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace kconcurrent {

class IWaitCenter
{
public:
    virtual ~IWaitCenter() = default;
    // Starts a pool wait for the pair. The function is called on a pool thread with (handle,
    // result), result 0 when the handle became readable. False when the pair is registered
    // already or no wait can be made.
    virtual bool registerWait(void *key, Handle handle, WaitCallback callback) = 0;
    // Removes the pair's wait. Waits for a callback of the pair that is running, unless called
    // from inside it; no callback of the pair starts afterwards. An absent pair changes nothing.
    virtual void unregisterWait(void *key, Handle handle) = 0;
    virtual bool isEmpty() = 0;
};

struct WaitKey
{
    void *key;
    Handle handle;
    bool operator==(const WaitKey &other) const
    {
        return key == other.key && handle == other.handle;
    }
};

// FNV-1a of each field's bytes in memory order, the handle's shifted left by one.
struct WaitKeyHash
{
    size_t operator()(const WaitKey &waitKey) const;
};

class WaitCenter : public IWaitCenter
{
public:
    static std::shared_ptr<WaitCenter> &instance();

    explicit WaitCenter(IWaitThreadPool &pool = PlatformWaitThreadPool::instance());
    // Every wait still registered is stopped and closed outside the lock.
    ~WaitCenter() override;
    WaitCenter(const WaitCenter &) = delete;
    WaitCenter &operator=(const WaitCenter &) = delete;

    bool registerWait(void *key, Handle handle, WaitCallback callback) override;
    void unregisterWait(void *key, Handle handle) override;
    bool isEmpty() override;

private:
    IWaitThreadPool &m_pool;
    // Guards m_waits only: waits are created, started and destroyed outside it, so that a
    // callback that unregisters never blocks on a thread that holds it.
    std::mutex m_mutex;
    std::unordered_map<WaitKey, std::shared_ptr<IWait>, WaitKeyHash> m_waits;
};

} // namespace kconcurrent
