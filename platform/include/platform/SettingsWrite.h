#pragma once
// Writes of a settings file that several components share, as the registry is shared on Windows.
//
// A file that reads with an error (QSettings::FormatError for any of its sections) is never
// written back: Qt would write only what it could read, and the rest belongs to other
// components. Qt keeps one parsed copy of a file per process and tells its error only to the
// settings object that parsed it, so the file is checked here on its own, whatever this process
// read of it before.
//
// Every write of a value also writes the write stamp of the key that holds it: a value named
// kWriteStampName in the same group, new on every write. It stands in for the key's last-write
// time on Windows, so that a change watch sees a write that stores the value already there.
//
// Each write makes the settings folder 0700 and narrows the file to 0600: it holds the user's
// ids, Qt makes a new file under the umask, and its replacement of a file keeps the permissions
// of the file it replaces. A link at the file's name is left to whoever made it.
#include <QString>
#include <QVariant>

#include <functional>

class QSettings;

namespace kplatform {

// The name of a key's write stamp; no registry value can have it.
extern const char kWriteStampName[];

enum class SettingsWrite
{
    Written,
    Damaged, // the file reads with an error: nothing was changed
    Failed,  // the file could not be written
};

// Runs `change` on `settings` (setValue, remove, with the write stamps it needs) and writes the
// file, unless the file reads with an error; then `change` is not run. Every writer of the file
// holds its write lock (a named mutex after the file's name) throughout, and `change` and the
// write start from the file as it lies then, whatever this process read of it before. The
// file's modification time moves on even when its size stays: another process's QSettings
// re-reads a file only when its size or its time in milliseconds changed. Failed when the lock
// cannot be had within 30 s or the file cannot be written.
SettingsWrite writeSettings(QSettings &settings, const std::function<void()> &change);

// Sets `key` (relative to the current group) to `value` with the write stamp of its key.
SettingsWrite writeSettingsValue(QSettings &settings, const QString &key, const QVariant &value);

// Sets the write stamp of the key that holds the value `key` to a new mark.
void stampSettingsKey(QSettings &settings, const QString &key);

// Whether the file reads with an error. A missing file reads without one. The verdict is kept
// for the file as it lies (its inode, size and times), so that only a changed file is read
// again.
bool settingsFileReadsWithError(const QString &fileName);

} // namespace kplatform
