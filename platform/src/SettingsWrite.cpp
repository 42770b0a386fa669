/*
 * Routes settings reads and writes through the whole-file functions of SettingsFile.h, borrowing
 * from the caller's QSettings just its file name and current group. A write puts the value and a
 * fresh stamp for its group into one change, so both reach the file by the same rename.
 */
#include "platform/SettingsWrite.h"

#include "SettingsFile.h"
#include "SettingsStore.h"

#include <QRandomGenerator>
#include <QSettings>

#include <mutex>

namespace kplatform {

const char kWriteStampName[] = ".lastWrite";

// `change` runs with settingsStoreMutex() held, and that mutex is not recursive: calling back into
// these reads or writes from it would deadlock.
SettingsWrite writeSettings(QSettings &settings, const std::function<void(QSettings &)> &change)
{
    return detail::writeSettingsFile(settings.fileName(), settings.group(), change);
}

SettingsWrite writeSettingsValue(QSettings &settings, const QString &key, const QVariant &value)
{
    return writeSettings(settings, [&](QSettings &file) {
        file.setValue(key, value);
        stampSettingsKey(file, key);
    });
}

// The stamp lies beside the key: "a/b/c" stamps "a/b/.lastWrite", and a key without a slash stamps
// the current group.
void stampSettingsKey(QSettings &settings, const QString &key)
{
    const int slash = key.lastIndexOf(QLatin1Char('/'));
    const QString group = slash < 0 ? QString() : key.left(slash + 1);
    // A random stamp makes a write of an unchanged value still alter the file's contents.
    settings.setValue(group + QLatin1String(kWriteStampName),
                      QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16,
                                               QLatin1Char('0')));
}

QVariant readSettingsValue(const QSettings &settings, const QString &key)
{
    QVariant value;
    try {
        // The result is not checked: an unreadable file leaves `value` invalid, just as a missing
        // key does.
        detail::readSettingsFile(settings.fileName(), settings.group(),
                                 [&](QSettings &file) { value = file.value(key); });
    } catch (...) {
        return QVariant(); // describes a value larger than can be allocated
    }
    return value;
}

namespace detail {

std::mutex &settingsStoreMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace detail

} // namespace kplatform
