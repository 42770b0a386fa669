#pragma once
// Reads and writes of a settings file that several processes and components share, as the
// registry is shared on Windows.
//
// Every read and write works on the file as it lies on disk, one whole version of it, never on
// the copy of the file that Qt keeps in this process: that copy can hold an older version under
// the newer file's size and time. A write holds the file's Qt lock file ("<file>.lock", which
// QSettings takes for its writes) from its read of the file to the rename that puts the new file
// in place, so that no writer that takes it, Qt's own included, writes in between; it changes
// the file only by that rename. Its temporary file lies beside the settings file, 0600; one that
// a killed process left is removed by the next write. A read needs no lock: every such writer
// replaces the file by rename.
//
// A file that reads with an error (QSettings::FormatError for any of its sections) is never
// written back: Qt would write only what it could read, and the rest belongs to other
// components.
//
// Every write of a value also writes the write stamp of the key that holds it: a value named
// kWriteStampName in the same group, new on every write. It stands in for the key's last-write
// time on Windows, so that a change watch sees a write that stores the value already there.
//
// Each write makes the settings folder 0700 and the file 0600: it holds the user's ids. A file
// reached through a link is written at the link's target, as Qt does.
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
    Failed,  // the file could not be written, or the lock not had within 30 s
};

// Runs `change` (setValue, remove, with the write stamps it needs) on the file behind
// `settings` as it lies now, in the group `settings` is in, and writes the result, unless the
// file reads with an error; then `change` is not run. Failed leaves the file as it was: a write
// that Qt could not finish (a full disk) is read back and not put in place. Afterwards every
// settings object of the process on the file, `settings` too, shows the file as written.
SettingsWrite writeSettings(QSettings &settings, const std::function<void(QSettings &)> &change);

// Sets `key` (relative to the current group) to `value` with the write stamp of its key.
SettingsWrite writeSettingsValue(QSettings &settings, const QString &key, const QVariant &value);

// Sets the write stamp of the key that holds the value `key` to a new mark.
void stampSettingsKey(QSettings &settings, const QString &key);

// The value `key` (relative to the group `settings` is in) holds in the file as it lies now;
// invalid when it holds none or the file cannot be read.
QVariant readSettingsValue(const QSettings &settings, const QString &key);

} // namespace kplatform
