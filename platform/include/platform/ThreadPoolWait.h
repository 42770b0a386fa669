#pragma once
// Thread-pool waits: the Linux form of CreateThreadpoolWait and its companions. A wait object
// watches one file descriptor (an eventfd, an inotify descriptor, ...) at a time. Armed with
// set(), it fires once when the descriptor becomes readable and runs its callback on one of the
// process's pool threads; it is armed again only by another set(), typically from inside the
// callback. Reading the descriptor is the callback's business: a descriptor left readable fires
// again at the next arm.
//
// The pool is process-wide and lives as long as the process; its threads block in one epoll
// instance, each armed wait being registered there as a one-shot entry of its own.
#include <cstdint>
#include <functional>
#include <memory>

namespace kplatform {

// The result handed to a callback: the descriptor became readable (WAIT_OBJECT_0).
constexpr unsigned long kWaitSignaled = 0;

class ThreadPoolWait
{
public:
    using Callback = std::function<void(unsigned long result)>;

    // Null when the pool cannot run (no epoll instance, no thread could be started).
    static std::unique_ptr<ThreadPoolWait> create(Callback callback);

    // Closes the wait: disarms it, drops a firing that has not started its callback and waits
    // for every callback that is running but the one the destructor runs inside.
    ~ThreadPoolWait();
    ThreadPoolWait(const ThreadPoolWait &) = delete;
    ThreadPoolWait &operator=(const ThreadPoolWait &) = delete;

    // Arms the wait for one readiness of fd, replacing an earlier arm; fd stays the caller's
    // and must stay open while armed. -1 disarms, and a firing of the earlier arm whose callback
    // has not started yet is dropped. False when fd cannot be waited on.
    bool set(int fd);
    // Waits until no callback of this wait runs but the caller's own. A callback that arms its
    // wait again can still be running when the firing it armed starts on another thread; the
    // calls it makes after that arm must not wait for the other one.
    void waitForCallbacks();

    struct State;

private:
    explicit ThreadPoolWait(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

} // namespace kplatform
