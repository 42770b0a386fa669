#pragma once
// The configuration object over the module's settings store
// (HKEY_CURRENT_USER\Software\Halvern\Vivura\6.0\plugins\kpallex).
//
// Two kinds of keys. The loader reads the "loaded once" keys into process-wide values, read
// afterwards through the static getters without touching the store; until the loader has run
// (or when the store is gone) every getter gives its default. The other keys are read from the
// store at every call through the object, each with its own fallback for a store that is gone.
// Every key, default, conversion and bound lives in one table in KPallexConfig.cpp.
//
// Threads: the loader runs on the host thread before any work reaches the worker; the
// process-wide values are only read afterwards. The object itself is used by one thread at a
// time (the host thread during start-up, the worker afterwards), as its store is.
#include <QDate>
#include <QSettings>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QWeakPointer>

class KPallexConfig
{
public:
    // The store in native format and user scope, organisation "Halvern", application "Vivura",
    // with the groups "6.0", "plugins" and "kpallex" entered: every key is relative to them.
    static QSharedPointer<QSettings> createSettingsStore();
    // Writes a settings object's pending changes, first clearing the lock a writer killed
    // mid-write may have left (see kplatform::clearAbandonedSettingsLock), and narrows the file
    // to 0600.
    static void commitSettings(QSettings &settings);
    // Writes one value of the module's settings store (relative to its groups) for every process
    // to see. A store that reads with an error is never written back, as what it holds belongs
    // to other components too: the write fails, the file stays as it is, and one Error line
    // names it (again only after a write has gone through meanwhile).
    static bool writeSetting(QSettings &settings, const QString &key, const QVariant &value);

    // Holds the store weakly: its owner (the manager) keeps it alive. Once it is gone every
    // operation takes its fallback, so a caller must not hand over a temporary.
    explicit KPallexConfig(const QWeakPointer<QSettings> &store);

    // Reads every loaded-once key, decides test mode and loads the service addresses.
    void load();
    bool isTestMode() const { return m_testMode; }

    // Loaded once, process-wide. Rates are per mille, durations in seconds.
    static bool isLogEnabled();                  // "log", default true
    static bool isEnabled();                     // "enable", default true
    static quint32 errorReportOfTlm();           // "ErrorReportOfTlm", 1000
    static qint32 rightReportOfTlm();            // "RightReportOfTlm", 1
    static quint32 dailyProbeTlmProbability();   // "DailyProbeTlmProbability", 1000
    static quint32 diffExcProbability();         // "DiffExcProbability", 1000
    static quint32 downloadRequestProbability(); // "DownloadRequestProbability", 1
    static quint32 oldFileExcProbability();      // "OldFileExcProbability", 1000
    static quint32 validPersonasDuration();      // "ValidPersonasDuration", 604800, >= 86400
    static quint32 flowControlDuration();        // "FlowControlDuration", 86400, >= 7200
    static qint32 lowestRandomInterval();        // "lowestRandomInterval", 1800, test mode only
    static qint32 highestRandomInterval();       // "highestRandomInterval", 3600, test mode only
    // "SwapTotalThresholdMB" (1600) and "SwapRequiredMB" (200), in megabytes.
    void swapThresholds(quint64 &totalThresholdMb, quint64 &requiredMb) const;

    // Read on demand.
    int timerInterval() const;      // poll timer seconds: "timer" in test mode, else 600
    qint64 requestInterval() const; // seconds, -1 when there is no override
    QString i18nTestEnvMode() const;
    QDate lastProbeDate() const;   // invalid when absent
    QDate lastDllLoadDate() const; // invalid when absent
    bool enableAccountChangedRequest() const;
    bool enableSaveCryptJsonData() const;
    bool enableTestHeader() const;
    void setLastProbeDate(const QDate &date);
    void setLastDllLoadDate(const QDate &date);

    // Service endpoints. loadServerUrls runs from the loader and again on an account change.
    void loadServerUrls();
    QUrl probeUrl(qint64 projectId) const;
    QUrl langProbeUrl(qint64 projectId, bool useDefaultLanguage) const;
    QUrl idsUrl(qint64 projectId) const;

private:
    QString m_baseUrl;
    QString m_cdnUrl;
    bool m_testMode = false;
    QWeakPointer<QSettings> m_store;
};
