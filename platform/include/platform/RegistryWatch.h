#pragma once
// Change watch of a registry key and everything below it: the Linux form of
// RegNotifyChangeKeyValue(key, watch subtree, name | attributes | last set, event, asynchronous).
//
// The key lives in its settings file (see Registry.h), which writers replace by rename, so the
// watch observes the file's folder with inotify. On every event that touches the file it re-reads
// the watched subtree and, when something in it differs from what it held at the last signal,
// signals its event. The subtree's keys carry write stamps (SettingsWrite.h) that every write
// renews, so a write of the value that was there already signals too, as on Windows, while a
// write outside the subtree signals nothing. Every process that watches is signalled, the writer
// included. One signal per arm: after signalling, the watch stays quiet until arm() is called
// again; a change made before that re-arm still signals at the re-arm, as nothing of it has been
// reported.
//
// A watch can be dropped after it was armed (its folder removed, the inotify queue failing): it
// then signals once more, and every later arm() fails, so that the owner learns of it the way
// Windows reports a key that went away.
//
// All watches of a process share one inotify instance, read on the thread pool of
// ThreadPoolWait.h.
#include "platform/Registry.h"

#include <memory>
#include <string>

namespace kplatform {

class RegistryWatch
{
public:
    // Opens the key for watching, creating the settings file's folder when it is missing (the
    // key itself appears with its first value). Invalid when the path is invalid or the folder
    // cannot be created or watched.
    RegistryWatch(RegistryHive hive, const std::string &path);
    ~RegistryWatch();
    RegistryWatch(const RegistryWatch &) = delete;
    RegistryWatch &operator=(const RegistryWatch &) = delete;

    bool isValid() const;
    // The watch's event, an eventfd: readable while a signal waits to be taken. Stays open as
    // long as the watch. -1 when invalid.
    int eventFd() const;
    // Takes a pending signal and arms the watch for the next change. False when the watch is
    // invalid or was dropped.
    bool arm();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace kplatform
