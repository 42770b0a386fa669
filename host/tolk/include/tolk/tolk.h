#pragma once
// The host runtime library: directories, host information, interface language, cloud switches
// and values, host settings stores, library names and loading, performance markers. Every value
// comes from the host configuration file ($KPALLEX_HOST_CONFIG, else host.ini beside the host's
// libraries); a missing key takes a default that lets a host run with no file at all.
#include <QSettings>
#include <QString>
#include <QVariant>
#include <cstdint>

#define TOLK_API __attribute__((visibility("default")))

namespace tolk {

namespace config {
// The host configuration, read from the file at every call: "[group]" sections of plain
// "key=value" lines (a value in double quotes is taken literally; "value   ; note" drops the
// note). A key is "group/name"; names may hold slashes ("cloud/doverozoda/common/vane_switch").
TOLK_API QVariant value(const QString &key, const QVariant &defaultValue = QVariant());
// The value as text; `fallback` when the key is missing or its value is empty.
TOLK_API QString text(const QString &key, const QString &fallback = QString());
TOLK_API QString filePath();
// The host's installation folder: the folder that holds the host libraries.
TOLK_API QString installDir();
} // namespace config

namespace dirs {
TOLK_API QString officeHome();
TOLK_API QString frameworks(const QString &sub = QString(), bool *ok = nullptr);
TOLK_API QString getLibRelativePath(const QString &name, const QString &sub);
} // namespace dirs

// "knetwork" -> "libknetwork.so".
TOLK_API QString getLibFileName(const QString &name);
// Loads a host add-on by name from the installation; null when it cannot.
TOLK_API void *loadPluginModule(const QString &name, const QString &sub);

namespace i18n {
TOLK_API QString uiLanguage(bool full = true);
} // namespace i18n

namespace info {
TOLK_API QString version();
TOLK_API QString osNameTemporary();
// The OS version of the "osversion" attribute (Qt reports none on Linux).
TOLK_API QString osVersion();
} // namespace info

namespace product {
TOLK_API QString distribNumber();
} // namespace product

namespace pivo {
TOLK_API bool support(const char *name);
TOLK_API QString value(const char *name, const char *attribute, bool *ok = nullptr);
} // namespace pivo

namespace lode {
struct ReadOptions
{
};
TOLK_API QVariant flushRead(const QString &key, const QVariant &defaultValue,
                            const ReadOptions &options = ReadOptions());
} // namespace lode

// The host's settings stores, each an INI file named by the host configuration.
class TOLK_API KPluginsSettings : public QSettings
{
public:
    explicit KPluginsSettings(QSettings::Scope scope = QSettings::UserScope);
};

class TOLK_API KTavoCloudSettings : public QSettings
{
public:
    explicit KTavoCloudSettings(QSettings::Scope scope = QSettings::UserScope);
};

} // namespace tolk

namespace PerfProxy {

struct TOLK_API KEnvState
{
    KEnvState(const char *tag, const char *sub);
    uint16_t id1 = 0;
    uint16_t id2 = 0;
};

// True while the host's performance tool records (the host switches it on); it then writes each
// begin and end, with the marker's tag, to the file [files]/perf of the host configuration.
TOLK_API extern bool g_perfToolEnabled;
TOLK_API void PerfLogBegin(uint16_t kind, uint16_t id1, uint16_t id2);
TOLK_API void PerfLogEnd(uint16_t kind, uint16_t id1, uint16_t id2);

} // namespace PerfProxy
