#pragma once
// What the registry layer and the settings reads and writes share inside the platform library.
#include <mutex>

namespace kplatform::detail {

// Held for the whole of every registry call and every settings read and write of the process,
// so that they pass their strings between threads in an order that ThreadSanitizer, which cannot
// see into Qt, can follow, and so that the process's own calls never wait for each other on the
// file's lock file. The first of the two locks of SettingsFile.h: nothing is called under it but
// QSettings, the file system and that lock file.
std::mutex &settingsStoreMutex();

} // namespace kplatform::detail
