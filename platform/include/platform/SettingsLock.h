#pragma once
#include <string>

namespace kplatform {

// Qt's settings take "<file>.lock" (a QLockFile) for every write of a settings file. A writer
// killed between creating that file and writing its process id into it leaves an empty lock,
// which Qt takes for stale only once it is 30 s old: until then every writer of the machine
// waits. A live writer fills its lock in at once, so a lock that stays empty for a second has
// no owner. Called before a write, this waits for an empty lock to be that old (a second at
// most) and removes it under the ".rmlock" that Qt's own stale-lock removal takes, so that the
// two never remove a lock at once.
void clearAbandonedSettingsLock(const std::string &settingsFile);

} // namespace kplatform
