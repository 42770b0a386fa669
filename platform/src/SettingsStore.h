#pragma once
// What the registry layer and the settings writes share inside the platform library.
#include "platform/SettingsWrite.h"

#include <mutex>

namespace kplatform::detail {

// Held for the whole of every registry call and every settings write of the process, so that a
// change watch reading the file never sees Qt's copy of it half changed (Qt shows one object's
// pending changes to every settings object of the process on that file). Nothing is called
// under it but QSettings, the file system and a write's lock of the file, which is taken last.
std::mutex &settingsStoreMutex();

// writeSettings() for a caller that holds settingsStoreMutex().
SettingsWrite writeSettingsLocked(QSettings &settings, const std::function<void()> &change);

} // namespace kplatform::detail
