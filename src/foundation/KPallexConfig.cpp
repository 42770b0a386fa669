#include "foundation/KPallexConfig.h"

#include "foundation/KPallexLog.h"
#include "foundation/KPallexProvisioning.h"
#include "foundation/KPallexUtils.h"

#include "KPallexCommonFilters.h"

#include <platform/PrivateFiles.h>
#include <platform/SettingsLock.h>
#include <platform/SettingsWrite.h>

#include <QFile>

#include <atomic>
#include <limits>

namespace {

// ---- Keys loaded once ----------------------------------------------------------------------

enum class LoadedKey
{
    Log,
    Enable,
    ErrorReportOfTlm,
    RightReportOfTlm,
    DailyProbeTlmProbability,
    DiffExcProbability,
    DownloadRequestProbability,
    OldFileExcProbability,
    ValidPersonasDuration,
    FlowControlDuration,
    SwapTotalThresholdMB,
    SwapRequiredMB,
    LowestRandomInterval,
    HighestRandomInterval,
    Count
};

// How a stored value converts (an unconvertible one gives 0, or false).
enum class Conversion
{
    Bool,
    UInt32,
    Int32,
    UInt64,
    Int64AsInt32
};

// What a row of the load order does.
enum class Step
{
    Value,         // read the key with its default
    TestGate,      // "testMagic" against the provisioned access code, then "testMode"
    ServerUrls,    // "baseUrl", "cdnUrl": KPallexConfig::loadServerUrls
    TestModeValue, // read only in test mode
};

struct LoadRow
{
    Step step;
    const char *name;
    LoadedKey key;
    Conversion conversion;
    qint64 defaultValue;
    // Outside test mode a lower loaded value is raised to this one.
    qint64 minimumOutsideTestMode;
};

constexpr qint64 kNoMinimum = std::numeric_limits<qint64>::min();

// Every loaded-once key in the order the loader reads it.
constexpr LoadRow kLoadOrder[] = {
    {Step::Value, "log", LoadedKey::Log, Conversion::Bool, 1, kNoMinimum},
    {Step::Value, "enable", LoadedKey::Enable, Conversion::Bool, 1, kNoMinimum},
    {Step::Value, "ErrorReportOfTlm", LoadedKey::ErrorReportOfTlm, Conversion::UInt32, 1000,
     kNoMinimum},
    {Step::Value, "RightReportOfTlm", LoadedKey::RightReportOfTlm, Conversion::Int32, 1,
     kNoMinimum},
    {Step::Value, "DailyProbeTlmProbability", LoadedKey::DailyProbeTlmProbability,
     Conversion::UInt32, 1000, kNoMinimum},
    {Step::Value, "DiffExcProbability", LoadedKey::DiffExcProbability, Conversion::UInt32, 1000,
     kNoMinimum},
    {Step::Value, "DownloadRequestProbability", LoadedKey::DownloadRequestProbability,
     Conversion::UInt32, 1, kNoMinimum},
    {Step::Value, "OldFileExcProbability", LoadedKey::OldFileExcProbability, Conversion::UInt32,
     1000, kNoMinimum},
    {Step::TestGate, "testMagic", LoadedKey::Count, Conversion::Bool, 0, kNoMinimum},
    {Step::Value, "ValidPersonasDuration", LoadedKey::ValidPersonasDuration, Conversion::UInt32,
     604800, 86400},
    {Step::Value, "FlowControlDuration", LoadedKey::FlowControlDuration, Conversion::UInt32, 86400,
     7200},
    {Step::Value, "SwapTotalThresholdMB", LoadedKey::SwapTotalThresholdMB, Conversion::UInt64, 1600,
     kNoMinimum},
    {Step::Value, "SwapRequiredMB", LoadedKey::SwapRequiredMB, Conversion::UInt64, 200, kNoMinimum},
    {Step::ServerUrls, "baseUrl", LoadedKey::Count, Conversion::Bool, 0, kNoMinimum},
    {Step::TestModeValue, "lowestRandomInterval", LoadedKey::LowestRandomInterval,
     Conversion::Int64AsInt32, 1800, kNoMinimum},
    {Step::TestModeValue, "highestRandomInterval", LoadedKey::HighestRandomInterval,
     Conversion::Int64AsInt32, 3600, kNoMinimum},
};

// The process-wide values, each held as 64 bits (an unsigned 64-bit value by its bit pattern).
// Written by the loader before the worker starts and only read afterwards; atomics keep a
// reader on another thread well-defined without a lock.
class LoadedValues
{
public:
    LoadedValues()
    {
        for (const LoadRow &row : kLoadOrder) {
            if (row.key != LoadedKey::Count)
                set(row.key, row.defaultValue);
        }
    }
    qint64 get(LoadedKey key) const { return m_values[int(key)].load(std::memory_order_relaxed); }
    void set(LoadedKey key, qint64 value)
    {
        m_values[int(key)].store(value, std::memory_order_relaxed);
    }

private:
    std::atomic<qint64> m_values[int(LoadedKey::Count)];
};

LoadedValues &loadedValues()
{
    static LoadedValues values;
    return values;
}

qint64 loaded(LoadedKey key)
{
    return loadedValues().get(key);
}

qint64 convert(const QVariant &value, Conversion conversion)
{
    switch (conversion) {
    case Conversion::Bool:
        return value.toBool() ? 1 : 0;
    case Conversion::UInt32:
        return qint64(value.toUInt());
    case Conversion::Int32:
        return value.toInt();
    case Conversion::UInt64:
        return qint64(value.toULongLong());
    case Conversion::Int64AsInt32:
        return qint32(value.toLongLong());
    }
    return 0;
}

QVariant defaultVariant(const LoadRow &row)
{
    // "log" may be stored as text or bool; its default is the text "true".
    if (row.conversion == Conversion::Bool)
        return QVariant(row.defaultValue != 0 ? QStringLiteral("true") : QStringLiteral("false"));
    return QVariant(row.defaultValue);
}

// ---- Keys read on demand -------------------------------------------------------------------

struct OnDemandKey
{
    const char *name;
    QVariant storedDefault; // an absent key
    QVariant storeGone;     // no store at all
};

enum class OnDemand
{
    Timer,
    IntervalTime,
    IntervalTimeShrinkedInSec,
    I18nTestEnvMode,
    LastProbeDate,
    LastDllLoadDate,
    EnableAccountChangedRequest,
    EnableSaveCryptJsonData,
    EnableTestHeader,
};

const OnDemandKey &onDemandKey(OnDemand which)
{
    static const OnDemandKey keys[] = {
        {"timer", 600, 600},
        {"intervalTime", -1, -1},
        {"IntervalTimeShrinkedInSec", -1, -1},
        {"I18nTestEnvMode", QStringLiteral("prod"), QString()},
        {"LastProbeDate", QVariant(), QVariant()},
        {"LastDllLoadDate", QVariant(), QVariant()},
        {"EnableAccountChangedRequest", true, false},
        {"EnableSaveCryptJsonData", false, false},
        {"EnableTestHeader", false, false},
    };
    return keys[int(which)];
}

QVariant readOnDemand(const QWeakPointer<QSettings> &store, OnDemand which)
{
    const OnDemandKey &key = onDemandKey(which);
    const QSharedPointer<QSettings> settings = store.toStrongRef();
    if (!settings)
        return key.storeGone;
    // Another process may have written the value since this one last looked.
    settings->sync();
    return settings->value(QLatin1String(key.name), key.storedDefault);
}

void writeOnDemand(const QWeakPointer<QSettings> &store, OnDemand which, const QVariant &value)
{
    const QSharedPointer<QSettings> settings = store.toStrongRef();
    if (!settings)
        return;
    KPallexConfig::writeSetting(*settings, QLatin1String(onDemandKey(which).name), value);
}

constexpr qint64 kNoRequestInterval = -1;
constexpr qint64 kMinimumRequestInterval = 900;
constexpr qint64 kMaximumRequestInterval = 3600;
constexpr int kDefaultTimerInterval = 600;

bool testAccessGranted(QSettings &settings)
{
    const QString expected = KPallexProvisioning::current().accessCode;
    const QString magic =
        settings.value(QStringLiteral("testMagic"), QStringLiteral("1")).toString();
    // No provisioned code: nothing can match, the built-in default "1" included.
    return !expected.isEmpty() && secretsEqual(magic, expected);
}

QUrl serviceUrl(const QString &base, const QString &rest)
{
    return QUrl(base + QStringLiteral("api/") + KPallexUtils::apiVersion() +
                    QStringLiteral("/project/") + rest,
                QUrl::TolerantMode);
}

} // namespace

QSharedPointer<QSettings> KPallexConfig::createSettingsStore()
{
    QSharedPointer<QSettings> settings(new QSettings(QSettings::NativeFormat, QSettings::UserScope,
                                                     QStringLiteral("Halvern"),
                                                     QStringLiteral("Vivura")));
    settings->beginGroup(QStringLiteral("6.0"));
    settings->beginGroup(QStringLiteral("plugins"));
    settings->beginGroup(QStringLiteral("kpallex"));
    return settings;
}

void KPallexConfig::commitSettings(QSettings &settings)
{
    const std::string file = QFile::encodeName(settings.fileName()).toStdString();
    kplatform::clearAbandonedSettingsLock(file);
    settings.sync();
    // Qt makes a new file under the umask.
    kplatform::narrowPrivateFile(file);
}

bool KPallexConfig::writeSetting(QSettings &settings, const QString &key, const QVariant &value)
{
    // Set while the store's damage has been told and no write has gone through since.
    static std::atomic<bool> damageTold{false};
    switch (kplatform::writeSettingsValue(settings, key, value)) {
    case kplatform::SettingsWrite::Written:
        damageTold.store(false, std::memory_order_relaxed);
        return true;
    case kplatform::SettingsWrite::Damaged:
        if (!damageTold.exchange(true, std::memory_order_relaxed)) {
            KPallexError error;
            error.setError(KPallexError::ReadDataError, 0,
                           QStringLiteral("settings file %1 reads with an error; nothing is "
                                          "written to it, values not read from it take their "
                                          "defaults")
                               .arg(settings.fileName()));
            logError(0, QStringLiteral("KPallexConfig::writeSetting"), error);
        }
        return false;
    case kplatform::SettingsWrite::Failed:
        break;
    }
    return false;
}

KPallexConfig::KPallexConfig(const QWeakPointer<QSettings> &store) : m_store(store) {}

void KPallexConfig::load()
{
    const QSharedPointer<QSettings> settings = m_store.toStrongRef();
    if (!settings)
        return;
    settings->sync();
    LoadedValues &values = loadedValues();
    for (const LoadRow &row : kLoadOrder) {
        switch (row.step) {
        case Step::TestGate:
            m_testMode = testAccessGranted(*settings) &&
                         settings->value(QStringLiteral("testMode"), true).toBool();
            break;
        case Step::ServerUrls:
            loadServerUrls();
            break;
        case Step::TestModeValue:
            if (!m_testMode)
                break;
            values.set(row.key,
                       convert(settings->value(QLatin1String(row.name), values.get(row.key)),
                               row.conversion));
            break;
        case Step::Value:
            values.set(row.key,
                       convert(settings->value(QLatin1String(row.name), defaultVariant(row)),
                               row.conversion));
            break;
        }
    }
    if (m_testMode)
        return;
    for (const LoadRow &row : kLoadOrder) {
        if (row.minimumOutsideTestMode != kNoMinimum &&
            values.get(row.key) < row.minimumOutsideTestMode)
            values.set(row.key, row.minimumOutsideTestMode);
    }
}

bool KPallexConfig::isLogEnabled()
{
    return loaded(LoadedKey::Log) != 0;
}
bool KPallexConfig::isEnabled()
{
    return loaded(LoadedKey::Enable) != 0;
}
quint32 KPallexConfig::errorReportOfTlm()
{
    return quint32(loaded(LoadedKey::ErrorReportOfTlm));
}
qint32 KPallexConfig::rightReportOfTlm()
{
    return qint32(loaded(LoadedKey::RightReportOfTlm));
}
quint32 KPallexConfig::dailyProbeTlmProbability()
{
    return quint32(loaded(LoadedKey::DailyProbeTlmProbability));
}
quint32 KPallexConfig::diffExcProbability()
{
    return quint32(loaded(LoadedKey::DiffExcProbability));
}
quint32 KPallexConfig::downloadRequestProbability()
{
    return quint32(loaded(LoadedKey::DownloadRequestProbability));
}
quint32 KPallexConfig::oldFileExcProbability()
{
    return quint32(loaded(LoadedKey::OldFileExcProbability));
}
quint32 KPallexConfig::validPersonasDuration()
{
    return quint32(loaded(LoadedKey::ValidPersonasDuration));
}
quint32 KPallexConfig::flowControlDuration()
{
    return quint32(loaded(LoadedKey::FlowControlDuration));
}
qint32 KPallexConfig::lowestRandomInterval()
{
    return qint32(loaded(LoadedKey::LowestRandomInterval));
}
qint32 KPallexConfig::highestRandomInterval()
{
    return qint32(loaded(LoadedKey::HighestRandomInterval));
}

void KPallexConfig::swapThresholds(quint64 &totalThresholdMb, quint64 &requiredMb) const
{
    totalThresholdMb = quint64(loaded(LoadedKey::SwapTotalThresholdMB));
    requiredMb = quint64(loaded(LoadedKey::SwapRequiredMB));
}

int KPallexConfig::timerInterval() const
{
    if (!m_testMode)
        return kDefaultTimerInterval;
    return readOnDemand(m_store, OnDemand::Timer).toInt();
}

qint64 KPallexConfig::requestInterval() const
{
    if (m_testMode)
        return readOnDemand(m_store, OnDemand::IntervalTime).toInt();
    const qint64 interval = readOnDemand(m_store, OnDemand::IntervalTimeShrinkedInSec).toInt();
    if (interval == kNoRequestInterval)
        return kNoRequestInterval;
    return qBound(kMinimumRequestInterval, interval, kMaximumRequestInterval);
}

QString KPallexConfig::i18nTestEnvMode() const
{
    return readOnDemand(m_store, OnDemand::I18nTestEnvMode).toString();
}

QDate KPallexConfig::lastProbeDate() const
{
    return readOnDemand(m_store, OnDemand::LastProbeDate).toDate();
}

QDate KPallexConfig::lastDllLoadDate() const
{
    return readOnDemand(m_store, OnDemand::LastDllLoadDate).toDate();
}

bool KPallexConfig::enableAccountChangedRequest() const
{
    return readOnDemand(m_store, OnDemand::EnableAccountChangedRequest).toBool();
}

bool KPallexConfig::enableSaveCryptJsonData() const
{
    return readOnDemand(m_store, OnDemand::EnableSaveCryptJsonData).toBool();
}

bool KPallexConfig::enableTestHeader() const
{
    return readOnDemand(m_store, OnDemand::EnableTestHeader).toBool();
}

void KPallexConfig::setLastProbeDate(const QDate &date)
{
    writeOnDemand(m_store, OnDemand::LastProbeDate, date);
}

void KPallexConfig::setLastDllLoadDate(const QDate &date)
{
    writeOnDemand(m_store, OnDemand::LastDllLoadDate, date);
}

void KPallexConfig::loadServerUrls()
{
    const QSharedPointer<QSettings> settings = m_store.toStrongRef();
    if (!settings)
        return;
    const QString hostBase =
        KPallexUtils::domainUrl(QStringLiteral("office_config_api"), QStringLiteral("/"));
    const QString hostCdn =
        KPallexUtils::domainUrl(QStringLiteral("office_config_cdn"), QStringLiteral("/"));
    if (m_testMode) {
        m_baseUrl = settings->value(QStringLiteral("baseUrl"), hostBase).toString();
        m_cdnUrl = settings->value(QStringLiteral("cdnUrl"), hostCdn).toString();
    } else {
        m_baseUrl = hostBase;
        m_cdnUrl = hostCdn;
    }
}

QUrl KPallexConfig::probeUrl(qint64 projectId) const
{
    return serviceUrl(m_cdnUrl, QString::number(projectId) + QStringLiteral("/bucket/") +
                                    QString::number(quint64(KPallexCommonFilters::bucketNumber())) +
                                    QStringLiteral("/ver"));
}

QUrl KPallexConfig::langProbeUrl(qint64 projectId, bool useDefaultLanguage) const
{
    const QString language =
        useDefaultLanguage ? QStringLiteral("en_US") : KPallexUtils::uiLanguage();
    return serviceUrl(m_cdnUrl, QString::number(projectId) + QStringLiteral("/lan/") + language);
}

QUrl KPallexConfig::idsUrl(qint64 projectId) const
{
    return serviceUrl(m_baseUrl, QString::number(projectId) + QStringLiteral("/ids"));
}
