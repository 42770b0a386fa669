#pragma once
// The small operations from which the module takes its host-provided values, directories and
// the names of its files and kernel objects. Values marked "once" are asked of the host on first
// use (thread-safe) and kept for the life of the process.
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVariant>

namespace KPallexUtils {

// The host's base address for a service key ("office_config_api", "office_config_cdn") with
// path appended; empty when the host has no application object, domain manager or address.
QString domainUrl(const QString &key, const QString &path);

QString apiVersion(); // "v3": the protocol version in every service URL
QString productKey(); // "kpallex": the tag of every log line
// Once: the text after the first "_" of the name of the folder that holds libkpallex.so
// ("kpallex_6.0.0" gives "6.0.0"); "0.0.0.0" when the module is not loaded or the folder name
// has no "_".
QString moduleVersion();
// The same rule on a given module path.
QString versionFromModulePath(const QString &modulePath);
QString uiLanguage(); // the interface language code, e.g. "en_US"

// Once: the plug-in setting kpallex/OrreryLangPackDownload, defaulting to the host switch
// "OrreryLangPackDownloadDefautValue". While true every name below takes its "_lang" form.
bool isLangPackMode();
// Once: cloud value "doverozoda/common/KpallexEnableDebugLog", default false.
bool isDebugLogEnabled();
// Once: cloud value "doverozoda/common/KpallexMaxLimitedSize" in bytes, default 20 MiB.
qint32 maxLimitedSize();
// Once: true when the host switch "KPallexConfigLoad" is off.
bool isConfigLoadBlocked();

// Directories, each ending with a separator.
QString dataDir();        // officeHome + "/kpallex/"
QString storeDataDir();   // the data stores' own entry to dataDir: the same text
QString defaultLangDir(); // officeHome/kpallex/en_US/
QString langDir();        // officeHome/kpallex/<uiLanguage>/

// Name formats; the caller fills "%1" with the project id in decimal.
QString newDataFileName();     // "new_v3_%1" / "new_v3_lang_%1"
QString oldDataFileName();     // "old_v3_%1" / "old_v3_lang_%1"
QString idsFileName();         // "ids_v3_%1.ini" / "ids_v3_lang_%1.ini"
QString configFileMutexName(); // "configFileMutex_%1" / "configFileMutex_lang_%1"
QString projectMutexName();    // "tavo_kpallex_%1" / "tavo_kpallex_lang_%1"
QString idsSemaphoreName();    // "kpallex_ids_semaphore" / "kpallex_ids_semaphore_lang"

// The name of a filter set: MD5 (32 lowercase hex digits) of its compact JSON, keys ascending.
QString filtersMd5(const QMap<QString, QVariant> &filters);

// Seconds until the next request after a start-up run: uniform in [low, high) with the bounds
// of KPallexConfig, taken once; low when high <= low, and never below 1.
qint32 randomInterval();
// The same rule for given bounds (in any unit) and a 32-bit random draw r.
qint32 randomIntervalBetween(qint32 low, qint32 high, quint32 r);
// The same with a fresh draw.
qint32 randomIntervalBetween(qint32 low, qint32 high);

// The optional encrypted copy of a project's data: indented JSON, AES-encrypted under the
// Latin-1 bytes of keyText and ivText. An empty object or a failed encryption writes nothing;
// the file is replaced whole, never left truncated.
void writeEncryptedJson(const QJsonObject &object, const QString &path, const QString &keyText,
                        const QString &ivText);

} // namespace KPallexUtils
