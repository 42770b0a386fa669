#pragma once
// The process's side of the hardware id: reads the stored id under the user-wide named mutex,
// starts the daily check on a thread of its own once per UTC day, and waits for that thread a
// bounded time while no id is stored yet.
#include "identity/HardwareIds.h"
#include "identity/HardwareSource.h"
#include "identity/HdidStore.h"
#include "identity/HdidText.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hdid {

class HdidManager
{
public:
    static const char kMutexName[];

    HdidManager(std::shared_ptr<HardwareSource> hardware, Clock clock);
    // Waits for every worker this manager started: the module's code and the manager's state
    // must outlive them.
    ~HdidManager();
    HdidManager(const HdidManager &) = delete;
    HdidManager &operator=(const HdidManager &) = delete;

    // The process-wide manager, over the machine's hardware and the system clock unless
    // configureInstance chose others before its first use.
    static HdidManager &instance();
    // For tests and tools: what the process-wide manager is built from. False (and nothing
    // changes) once the instance exists.
    static bool configureInstance(std::shared_ptr<HardwareSource> hardware, Clock clock);
    // Waits for the workers of the process-wide manager, if it exists: at the library's unload
    // and at the process's exit, before what the workers use is destroyed.
    static void joinProcessWideWorkers();

    // The stored id, or empty. Waits no longer than `timeout` in all: for the named mutex, then
    // for a worker while no id is stored.
    std::u16string get(std::chrono::milliseconds timeout);

private:
    struct ProcessWide
    {
    };
    HdidManager(std::shared_ptr<HardwareSource> hardware, Clock clock, ProcessWide);

    struct Worker
    {
        std::thread thread;
        std::shared_future<void> done;
    };
    // What a worker thread uses, kept alive by the thread itself as well.
    struct Shared
    {
        Shared(std::shared_ptr<HardwareSource> source, Clock now)
            : hardware(std::move(source)), clock(std::move(now))
        {
        }
        HardwareIds hardware;
        HdidStore store;
        Clock clock;
    };

    void startWorkerLocked();
    void joinWorkers();
    std::u16string waitForWorkerLocked(std::chrono::steady_clock::time_point deadline);

    std::shared_ptr<Shared> m_shared;
    // Lock order: the named mutex, then m_mutex. m_mutex guards the three members below it.
    std::mutex m_mutex;
    // The worker whose handle is held (the daily check of this process).
    std::unique_ptr<Worker> m_worker;
    // Workers whose handle a timed-out wait gave up; they finish on their own and are joined
    // at the latest when the manager goes.
    std::vector<std::unique_ptr<Worker>> m_released;
    bool m_startedAny = false;
    // The process-wide manager also waits for its workers at exit, before the objects
    // constructed up to a worker's start (the settings layer's among them) are destroyed.
    bool m_joinAtExit = false;
};

} // namespace hdid
