#pragma once
// Reads and whole writes of a settings file that other processes and other components write
// too. Every writer that takes the file's Qt lock file ("<file>.lock", the QLockFile that
// QSettings takes for every write of the file) puts its new file in place by rename, so one open
// of the file reads one whole version of it.
//
// Qt keeps one parsed copy of a file per process and reads the file again only when its size or
// its time in milliseconds differs from what it noted, noted without any lock: a read that
// overlaps a replace can keep the older contents under the newer file's size and time for good.
// So nothing here reads the file through that copy. A read takes the file's contents from one
// open and has Qt parse them from a file in memory. A write works under the lock file on a
// temporary file beside the settings file (0600, in its own folder); as every temporary file is
// made under the lock, one lying there while the lock is held was left by a process that died,
// and the write removes it.
//
// Locks, always in this order: settingsStoreMutex() (SettingsStore.h), then the file's lock
// file. Nothing under the lock file touches a settings object of the file itself: its sync()
// takes the same lock file and would wait for ever.
#include "platform/SettingsWrite.h"

#include <QString>

#include <functional>

class QSettings;

namespace kplatform::detail {

// Runs `read` on the file as it lies now, in `group`. A missing file reads as empty. False when
// the file is there but cannot be read.
bool readSettingsFile(const QString &fileName, const QString &group,
                      const std::function<void(QSettings &)> &read);

// Under the lock: reads the file afresh, runs `change` on it in `group`, has Qt write the result
// to a temporary file, reads that back, and only when it holds what was written puts it in place
// of the file by rename, with a modification time past the previous file's, so that every
// process's Qt reads the file again, and this process's settings objects on the file show it as
// written. Damaged when the file reads with an error (then `change` is not run); Failed when the
// lock cannot be had within 30 s or anything of the write fails. The file is never changed but by
// that one rename.
SettingsWrite writeSettingsFile(const QString &fileName, const QString &group,
                                const std::function<void(QSettings &)> &change);

} // namespace kplatform::detail
