#include "platform/ThreadPoolWait.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace kplatform {

// One wait's arm and callback state. Each arm registers a duplicate of the caller's descriptor,
// so that several waits on one descriptor are separate epoll entries, and tags the entry with
// the arm's generation, so that a firing a pool thread took before a later set() is recognised
// as stale and dropped.
struct ThreadPoolWait::State
{
    State(uint32_t waitId, Callback cb) : id(waitId), callback(std::move(cb)) {}

    const uint32_t id;
    const Callback callback;

    std::mutex mutex;
    std::condition_variable idle;
    uint32_t generation = 0;
    int registeredFd = -1; // our duplicate, registered in the pool's epoll instance
    bool armed = false;
    // The threads running a callback of this wait. A callback that arms its wait again may
    // still be finishing when the next firing starts on another thread, so there can be two.
    std::vector<std::thread::id> runners;
};

namespace {

constexpr int kPoolThreads = 4;

uint64_t tag(uint32_t id, uint32_t generation)
{
    return (static_cast<uint64_t>(id) << 32) | generation;
}

// The process's pool. It is never destroyed: waits may be closed by other objects' static
// destructors at exit, and its threads only ever block in epoll_wait.
class Pool
{
public:
    static Pool *instance()
    {
        static Pool *pool = [] {
            auto *created = new Pool;
            if (!created->start()) {
                delete created;
                return static_cast<Pool *>(nullptr);
            }
            return created;
        }();
        return pool;
    }

    int epollFd() const { return m_epoll; }

    std::shared_ptr<ThreadPoolWait::State> add(ThreadPoolWait::Callback callback)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uint32_t id = ++m_nextId;
        auto state = std::make_shared<ThreadPoolWait::State>(id, std::move(callback));
        m_states.emplace(id, state);
        return state;
    }

    void remove(uint32_t id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_states.erase(id);
    }

private:
    Pool() = default;
    ~Pool()
    {
        if (m_epoll >= 0)
            ::close(m_epoll);
    }

    bool start()
    {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (m_epoll < 0)
            return false;
        try {
            for (int i = 0; i < kPoolThreads; ++i)
                std::thread([this] { run(); }).detach();
        } catch (const std::system_error &) {
            return false; // threads already started keep the pool object alive: never freed
        }
        return true;
    }

    std::shared_ptr<ThreadPoolWait::State> find(uint32_t id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_states.find(id);
        return it == m_states.end() ? nullptr : it->second.lock();
    }

    void run()
    {
        for (;;) {
            epoll_event event{};
            if (::epoll_wait(m_epoll, &event, 1, -1) != 1)
                continue; // EINTR
            if (const auto state = find(static_cast<uint32_t>(event.data.u64 >> 32)))
                fire(*state, static_cast<uint32_t>(event.data.u64));
        }
    }

    static void fire(ThreadPoolWait::State &state, uint32_t generation)
    {
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (!state.armed || state.generation != generation)
                return;
            state.armed = false;
            state.runners.push_back(std::this_thread::get_id());
        }
        state.callback(kWaitSignaled);
        std::lock_guard<std::mutex> lock(state.mutex);
        state.runners.erase(
            std::find(state.runners.begin(), state.runners.end(), std::this_thread::get_id()));
        state.idle.notify_all();
    }

    int m_epoll = -1;
    std::mutex m_mutex;
    uint32_t m_nextId = 0;
    std::unordered_map<uint32_t, std::weak_ptr<ThreadPoolWait::State>> m_states;
};

} // namespace

std::unique_ptr<ThreadPoolWait> ThreadPoolWait::create(Callback callback)
{
    Pool *pool = Pool::instance();
    if (!pool || !callback)
        return nullptr;
    return std::unique_ptr<ThreadPoolWait>(new ThreadPoolWait(pool->add(std::move(callback))));
}

ThreadPoolWait::ThreadPoolWait(std::shared_ptr<State> state) : m_state(std::move(state)) {}

ThreadPoolWait::~ThreadPoolWait()
{
    set(-1);
    waitForCallbacks();
    Pool::instance()->remove(m_state->id);
}

bool ThreadPoolWait::set(int fd)
{
    const int epoll = Pool::instance()->epollFd();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->registeredFd >= 0) {
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, m_state->registeredFd, nullptr);
        ::close(m_state->registeredFd);
        m_state->registeredFd = -1;
    }
    m_state->armed = false;
    ++m_state->generation;
    if (fd < 0)
        return true;
    const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return false;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = tag(m_state->id, m_state->generation);
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, duplicate, &event) != 0) {
        ::close(duplicate);
        return false;
    }
    m_state->registeredFd = duplicate;
    m_state->armed = true;
    return true;
}

void ThreadPoolWait::waitForCallbacks()
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    const auto self = std::this_thread::get_id();
    m_state->idle.wait(lock, [&] {
        return std::all_of(m_state->runners.begin(), m_state->runners.end(),
                           [&](std::thread::id runner) { return runner == self; });
    });
}

} // namespace kplatform
