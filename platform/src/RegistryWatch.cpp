#include "platform/RegistryWatch.h"

#include "platform/PrivateFiles.h"
#include "platform/ThreadPoolWait.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <cerrno>
#include <climits>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace kplatform {

namespace {

// The watched subtree as one reading of the file gives it, write stamps included, so that a
// write of the value already there is a change too, and a file replaced while it is read does
// not give a mix of its two forms.
using Snapshot = std::map<std::string, RegistryValue>;

} // namespace

struct RegistryWatch::State
{
    State(RegistryHive hive, const std::string &path) : key(hive, path) {}

    Snapshot read() const { return key.readTree(); }

    void signal() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(eventFd, &one, sizeof one);
    }

    // Under the watch's mutex: signals once when the subtree was written since the last signal.
    void signalWhenChanged()
    {
        Snapshot current = read();
        if (current == snapshot)
            return;
        snapshot = std::move(current);
        armed = false;
        signal();
    }

    void check()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (armed && !dropped)
            signalWhenChanged();
    }

    void drop()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (dropped)
            return;
        dropped = true;
        signal();
    }

    const RegistryKey key;
    std::string fileName; // the settings file's name inside the watched folder
    int eventFd = -1;
    int folderWatch = -1; // under the hub's mutex once the hub holds the watch

    std::mutex mutex; // guards what follows; taken after the hub's mutex, never before it
    bool armed = false;
    bool dropped = false;
    Snapshot snapshot;
};

namespace {

// The process's inotify instance and the watches on it, by folder watch descriptor. Never
// destroyed: watches may go in static destructors at exit. Its callback runs on the pool and
// checks the watches under the hub's mutex, so a watch that leaves the hub is never checked
// afterwards.
class Hub
{
public:
    static Hub *instance()
    {
        static Hub *hub = [] {
            auto *created = new Hub;
            if (!created->start()) {
                delete created;
                return static_cast<Hub *>(nullptr);
            }
            return created;
        }();
        return hub;
    }

    bool add(RegistryWatch::State *state, const std::string &folder)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A file written in place closes, one replaced by rename moves, and one that did not
        // exist before appears whole through linkat of an unnamed temporary file (IN_CREATE).
        state->folderWatch =
            ::inotify_add_watch(m_inotify, folder.c_str(),
                                IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM |
                                    IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        if (state->folderWatch < 0)
            return false;
        m_watches[state->folderWatch].push_back(state);
        return true;
    }

    void remove(RegistryWatch::State *state)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_watches.find(state->folderWatch);
        if (it == m_watches.end())
            return;
        auto &states = it->second;
        states.erase(std::remove(states.begin(), states.end(), state), states.end());
        if (states.empty()) {
            ::inotify_rm_watch(m_inotify, it->first);
            m_watches.erase(it);
        }
    }

private:
    Hub() = default;
    ~Hub()
    {
        if (m_inotify >= 0)
            ::close(m_inotify);
    }

    bool start()
    {
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_inotify < 0)
            return false;
        m_wait = ThreadPoolWait::create([this](unsigned long) { onReadable(); });
        return m_wait && m_wait->set(m_inotify);
    }

    void onReadable()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::unordered_set<RegistryWatch::State *> changed;
        bool failed = false;
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
            if (length <= 0) {
                failed = length == 0 || (errno != EAGAIN && errno != EINTR);
                break;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    // Events were lost: look at every watch.
                    for (const auto &entry : m_watches)
                        changed.insert(entry.second.begin(), entry.second.end());
                    continue;
                }
                const auto it = m_watches.find(event->wd);
                if (it == m_watches.end())
                    continue;
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    for (RegistryWatch::State *state : it->second) {
                        state->drop();
                        state->folderWatch = -1;
                        changed.erase(state);
                    }
                    ::inotify_rm_watch(m_inotify, it->first);
                    m_watches.erase(it);
                    continue;
                }
                if (event->len == 0)
                    continue;
                for (RegistryWatch::State *state : it->second) {
                    if (state->fileName == event->name)
                        changed.insert(state);
                }
            }
        }
        if (!failed)
            failed = !m_wait->set(m_inotify);
        if (failed) {
            for (const auto &entry : m_watches) {
                for (RegistryWatch::State *state : entry.second)
                    state->drop();
            }
            return;
        }
        for (RegistryWatch::State *state : changed)
            state->check();
    }

    int m_inotify = -1;
    std::unique_ptr<ThreadPoolWait> m_wait;
    std::mutex m_mutex; // guards m_watches; taken before any watch's mutex
    std::unordered_map<int, std::vector<RegistryWatch::State *>> m_watches;
};

} // namespace

RegistryWatch::RegistryWatch(RegistryHive hive, const std::string &path)
    : m_state(std::make_shared<State>(hive, path))
{
    if (!m_state->key.isValid())
        return;
    const std::string file = registryFilePath(hive, path);
    const size_t slash = file.find_last_of('/');
    Hub *hub = Hub::instance();
    if (!hub || slash == std::string::npos || slash == 0)
        return;
    const std::string folder = file.substr(0, slash);
    if (!makePrivateFolder(folder))
        return;
    m_state->fileName = file.substr(slash + 1);
    m_state->eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_state->eventFd < 0)
        return;
    {
        // Before the hub can look at it: nothing else sees the state yet.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->snapshot = m_state->read();
    }
    if (!hub->add(m_state.get(), folder)) {
        ::close(m_state->eventFd);
        m_state->eventFd = -1;
    }
}

RegistryWatch::~RegistryWatch()
{
    if (isValid()) {
        Hub::instance()->remove(m_state.get());
        ::close(m_state->eventFd);
    }
}

bool RegistryWatch::isValid() const
{
    return m_state->eventFd >= 0;
}

int RegistryWatch::eventFd() const
{
    return m_state->eventFd;
}

bool RegistryWatch::arm()
{
    if (!isValid())
        return false;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->dropped)
        return false;
    uint64_t pending = 0;
    [[maybe_unused]] const ssize_t taken = ::read(m_state->eventFd, &pending, sizeof pending);
    m_state->armed = true;
    m_state->signalWhenChanged();
    return true;
}

} // namespace kplatform
