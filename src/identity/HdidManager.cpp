#include "identity/HdidManager.h"

#include "identity/GetHdid.h"
#include "identity/HdidCheck.h"

#include <platform/NamedMutex.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <utility>

// Registered with the handle of this library (as the compiler registers static objects), a
// handler runs at the library's unload or at the process's exit, whichever comes first, and
// never after the library is gone. std::atexit gives no such promise to a shared library.
extern "C" int __cxa_atexit(void (*handler)(void *), void *argument, void *library);
extern "C" void *__dso_handle;

namespace hdid {

namespace {

constexpr std::chrono::milliseconds kCallerTimeout(5000);

struct InstanceConfig
{
    std::mutex mutex;
    std::shared_ptr<HardwareSource> hardware;
    Clock clock;
    bool built = false;
};

InstanceConfig &instanceConfig()
{
    static InstanceConfig config;
    return config;
}

std::shared_ptr<HardwareSource> configuredHardware()
{
    InstanceConfig &config = instanceConfig();
    std::lock_guard<std::mutex> lock(config.mutex);
    config.built = true;
    return config.hardware ? config.hardware : systemHardwareSource();
}

Clock configuredClock()
{
    InstanceConfig &config = instanceConfig();
    std::lock_guard<std::mutex> lock(config.mutex);
    if (config.clock)
        return config.clock;
    return [] { return std::chrono::system_clock::now(); };
}

// The process-wide manager while it exists.
std::atomic<HdidManager *> g_processWide{nullptr};

// At the library's unload the functions of its finalisation section run before any of its
// static objects is destroyed, so no worker is left running on them. At the process's exit
// they run after every static object: the manager is gone by then and waited for its workers.
__attribute__((destructor)) void joinWorkersAtUnload()
{
    qRemovePostRoutine(&HdidManager::joinProcessWideWorkers);
    HdidManager::joinProcessWideWorkers();
}

// A process's exit destroys static objects in the reverse order of their construction while a
// worker may still use them: those of the settings layer beneath, and those that a worker's
// first registry calls construct. So the process-wide manager waits for its workers earlier:
// when the process destroys its application object (a host process does so before it exits,
// while everything still stands), and, for a process without one, in a handler that runs
// before the objects constructed up to the worker's start are destroyed.
void waitForWorkersAtExit()
{
    qRemovePostRoutine(&HdidManager::joinProcessWideWorkers);
    qAddPostRoutine(&HdidManager::joinProcessWideWorkers);
    __cxa_atexit([](void *) { HdidManager::joinProcessWideWorkers(); }, nullptr, &__dso_handle);
}

int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

} // namespace

const char HdidManager::kMutexName[] = "_KHDID3MGR_3E67DFEF-DF4E-4CC6-9413-5F71C7C96C04";

HdidManager::HdidManager(std::shared_ptr<HardwareSource> hardware, Clock clock)
    : m_shared(std::make_shared<Shared>(std::move(hardware), std::move(clock)))
{
}

HdidManager::HdidManager(std::shared_ptr<HardwareSource> hardware, Clock clock, ProcessWide)
    : HdidManager(std::move(hardware), std::move(clock))
{
    m_joinAtExit = true;
    g_processWide.store(this);
}

HdidManager::~HdidManager()
{
    joinWorkers();
    HdidManager *self = this;
    g_processWide.compare_exchange_strong(self, nullptr);
}

void HdidManager::joinWorkers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_worker)
        m_released.push_back(std::move(m_worker));
    for (const auto &worker : m_released)
        worker->thread.join();
    m_released.clear();
}

void HdidManager::joinProcessWideWorkers()
{
    if (HdidManager *manager = g_processWide.load())
        manager->joinWorkers();
}

HdidManager &HdidManager::instance()
{
    static HdidManager manager(configuredHardware(), configuredClock(), ProcessWide{});
    return manager;
}

bool HdidManager::configureInstance(std::shared_ptr<HardwareSource> hardware, Clock clock)
{
    InstanceConfig &config = instanceConfig();
    std::lock_guard<std::mutex> lock(config.mutex);
    if (config.built)
        return false;
    config.hardware = std::move(hardware);
    config.clock = std::move(clock);
    return true;
}

std::u16string HdidManager::get(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    HdidStore &store = m_shared->store;
    // A holder keeps the mutex only for a few reads and its own bounded wait, and the kernel
    // frees it when its process dies; still, no caller waits longer than it was told to.
    kplatform::NamedMutex mutex(kMutexName);
    if (!mutex.tryLock(remainingMs(deadline)))
        return store.id();

    std::lock_guard<std::mutex> lock(m_mutex);
    // The day is written before the check runs, so a check that fails is not repeated the
    // same day by this or any other process.
    const uint32_t today = static_cast<uint32_t>(utcDate(m_shared->clock()).day);
    if (today != store.checkDay()) {
        store.setCheckDay(today);
        if (!m_worker)
            startWorkerLocked();
    }
    std::u16string id = store.id();
    if (!id.empty())
        return id;
    // Nothing stored although today's check was started: its process may have died before
    // storing an id. Derive it here once rather than leave the device without an id all day.
    if (!m_worker && !m_startedAny)
        startWorkerLocked();
    if (!m_worker)
        return id;
    return waitForWorkerLocked(deadline);
}

void HdidManager::startWorkerLocked()
{
    // A released worker that has finished since is joined here, so they never pile up.
    m_released.erase(std::remove_if(m_released.begin(), m_released.end(),
                                    [](const std::unique_ptr<Worker> &worker) {
                                        if (worker->done.wait_for(std::chrono::seconds(0)) !=
                                            std::future_status::ready)
                                            return false;
                                        worker->thread.join();
                                        return true;
                                    }),
                     m_released.end());
    try {
        auto finished = std::make_shared<std::promise<void>>();
        auto worker = std::make_unique<Worker>();
        worker->done = finished->get_future().share();
        worker->thread = std::thread([shared = m_shared, finished] {
            try {
                HdidCheck(shared->hardware, shared->store, shared->clock).run();
            } catch (...) {
                // A failed check leaves the stored values as they were.
            }
            finished->set_value();
        });
        m_worker = std::move(worker);
        m_startedAny = true;
        if (m_joinAtExit)
            waitForWorkersAtExit();
    } catch (...) {
        // No thread: the caller gets whatever is stored.
    }
}

std::u16string HdidManager::waitForWorkerLocked(std::chrono::steady_clock::time_point deadline)
{
    if (m_worker->done.wait_until(deadline) == std::future_status::ready)
        m_worker->thread.join();
    else
        m_released.push_back(std::move(m_worker));
    m_worker.reset();
    return m_shared->store.id();
}

} // namespace hdid

int GetHdid(char16_t *buffer, unsigned int size)
{
    if (!buffer || size == 0)
        return 0;
    try {
        const std::u16string id = hdid::HdidManager::instance().get(hdid::kCallerTimeout);
        if (id.empty())
            return 0;
        const size_t length = std::min<size_t>(id.size(), size - 1);
        std::copy_n(id.data(), length, buffer);
        buffer[length] = u'\0';
        return 1;
    } catch (...) {
        return 0;
    }
}
