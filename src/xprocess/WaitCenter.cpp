#include "WaitCenter.h"

#include <cstdint>
#include <cstring>

namespace kconcurrent {

namespace {

template <typename T> uint64_t fnv1a(const T &value)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

size_t WaitKeyHash::operator()(const WaitKey &waitKey) const
{
    return static_cast<size_t>(fnv1a(waitKey.key) ^ (fnv1a(waitKey.handle) << 1));
}

std::shared_ptr<WaitCenter> &WaitCenter::instance()
{
    static std::shared_ptr<WaitCenter> center = std::make_shared<WaitCenter>();
    return center;
}

WaitCenter::WaitCenter(IWaitThreadPool &pool) : m_pool(pool) {}

WaitCenter::~WaitCenter()
{
    std::unordered_map<WaitKey, std::shared_ptr<IWait>, WaitKeyHash> waits;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        waits.swap(m_waits);
    }
}

bool WaitCenter::registerWait(void *key, Handle handle, WaitCallback callback)
{
    std::shared_ptr<IWait> wait = m_pool.createWait(handle, std::move(callback));
    if (!wait)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_waits.emplace(WaitKey{key, handle}, wait).second)
            return false; // the new wait goes unstarted, once the lock is released
    }
    wait->start();
    return true;
}

void WaitCenter::unregisterWait(void *key, Handle handle)
{
    std::shared_ptr<IWait> wait;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_waits.find(WaitKey{key, handle});
        if (it == m_waits.end())
            return;
        wait = std::move(it->second);
        m_waits.erase(it);
    }
    // The last reference goes here, outside the lock: stop waits for a running callback.
    wait.reset();
}

bool WaitCenter::isEmpty()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waits.empty();
}

} // namespace kconcurrent
