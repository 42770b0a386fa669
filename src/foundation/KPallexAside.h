#pragma once
// Work started on a thread of its own beside the caller's, for the large documents a load
// reads twice at once (checked and decrypted, read in parts). When the system gives no thread,
// the work runs on the caller's thread when it asks for the result, so it is never lost.
#include <future>
#include <system_error>
#include <utility>

template <typename Work, typename... Args> auto startAside(Work &&work, Args &&...args)
{
    try {
        return std::async(std::launch::async, work, args...);
    } catch (const std::system_error &) {
        return std::async(std::launch::deferred, std::forward<Work>(work),
                          std::forward<Args>(args)...);
    }
}
