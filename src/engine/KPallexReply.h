#pragma once
// The request cycle of one project and everything it produces. The core creates one per project
// on the worker thread and reaches it through KPallexReplyHandler.
//
// Runs start from four triggers on the worker: the project's start, the request timer, a pushed
// forced update and an account change. Several processes serve the same project; each trigger
// first tries the named project mutex once without waiting, and only the process that gets it
// runs the cycle, holding the mutex until the run ends. Every process arms its request timer for
// the shared next request time, so they all try at the same moment. A process that wanted a run
// and lost the mutex, whatever the trigger, tries it again within about a transfer timeout and
// runs what it wanted unless a cycle ended meanwhile, so that one of them takes over from a
// holder that died, while a holder that lives re-arms them all when it stores the next time.
//
// Threads: everything runs on the worker except the getters, which take m_mutex for their reads
// of the data tree and the translations. Lock order: the manager's mutex, the core's map mutex,
// then m_mutex; the reply never takes either of the first two. The project mutex is a
// cross-process lock owned by the worker for a whole run and never waited for.
#include "engine/KPallexItem.h"
#include "engine/KPallexReplyHandler.h"
#include "exchange/KPallexRequestParams.h"
#include "store/KPallexDataImpl.h"
#include "store/KPallexDataIndex.h"
#include "store/KPallexI18nImpl.h"
#include "store/KPallexMutex.h"
#include "store/KPallexPublicData.h"
#include "xprocess/KPallexProcessNotify.h"
#include "xprocess/KPallexProcessNotifyClient.h"

#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QSettings>
#include <QSharedPointer>
#include <QTimer>
#include <QWeakPointer>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

class INetworkManager;
class KPallexConfig;
class KPallexModuleIdListData;
class KPallexRequester;

class KPallexReply : public KPallexReplyHandler, public KPallexProcessNotifyClient
{
public:
    using FinishedCallback = std::function<void(qint64 projectId, bool hasData)>;
    // Milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    // Reads nothing from disk and sends nothing: the first local read and the first request
    // come with start().
    KPallexReply(const KPallexItem &item, const QWeakPointer<INetworkManager> &networkManager,
                 QWeakPointer<KPallexConfig> config, const QWeakPointer<QSettings> &settings,
                 FinishedCallback finishedCallback);
    ~KPallexReply() override;

    // The source of the current time for the timer arithmetic; the system clock by default.
    void setClock(Clock clock);

    const KPallexItem &item() override { return m_item; }
    void onVersionChanged(bool configChanged, bool stampChanged, qint64 configVersion,
                          qint64 changeStamp, qint64 langVersion) override;
    void onNextRequestTimeChanged(const QDateTime &next) override;
    void loadFilters(QVariantMap &out) override;
    const QWeakPointer<KPallexConfig> &config() override { return m_config; }
    KPallexProcessNotify *processNotify() override { return m_processNotify.get(); }
    void onFinished(const QVariantMap &filters, const VersionedData &config,
                    const QList<qint64> &ids, RequestReport &report, const KPallexData &data,
                    const KPallexI18n &translations, qint64 nextIntervalSecs) override;
    void onNetworkReadyRead(INetworkReply *reply) override;
    void onNetworkFinished(INetworkReply *reply) override;
    void start() override;
    QSharedPointer<KPallexData> getData(qint64 id) override;
    QSharedPointer<KPallexDataEx> getDataEx(qint64 id) override;
    QSharedPointer<KPallexDataEx> getDataExByWeight(qint64 groupId) override;
    void addWatch(qint64 moduleId, const QPointer<QObject> &receiver, const QString &slot) override;
    void removeWatch(qint64 moduleId, const QPointer<QObject> &receiver,
                     const QString &slot) override;
    QMap<qint64, QSharedPointer<KPallexNotify>> &watchers() override { return m_watchers; }
    void initFilters(const QVariantMap &filters) override;
    void addFilter(const QString &key, const QVariant &value) override;
    void removeFilter(const QString &key) override;
    void notifyAll() override;
    void onPublicDataFinished(const VersionedData &config, const VersionedData &language,
                              bool useDefaultLanguage) override;
    bool hasProbed() override;
    bool hasProbeResult() override;
    bool readNewData() override;
    bool readNewI18nData() override;
    KPallexPublicData *publicData() override { return m_publicData.get(); }
    KPallexPublicData *i18nData(bool defaultLanguage) override;
    KPallexPublicData *currentI18nData() override;
    KPallexModuleIdListData *idsData() override { return m_idsData.get(); }
    void receiveMessage(const QSharedPointer<ForcedUpdateMessage> &message) override;
    QString getTranslation(const QString &key, const QString &defaultText) override;
    QVariantMap getTranslations(const QString &key) override;
    void handleAccountChangedRequest() override;

    // Hands the notifier the module's node as found in tree, or the empty node when the module
    // is not there; the notifier decides whether that is news. Worker thread only.
    void notifyForChild(const QSharedPointer<KPallexNotify> &notifier, qint64 moduleId,
                        KPallexDataImpl &tree);

    // The request timer's expiry.
    void onRequestedTimer();
    // Starts a run for the pending pushed message when its version allows and the mutex is free.
    void consumeMessage();
    // One try of the project mutex, without waiting.
    bool waitProcessMutex();
    void releaseProcessMutex();
    // The end of a run, with the requester idle again: the mutex goes back and a pending pushed
    // message or account change may start the next run at once.
    void finishRun();

    // What the triggers leave behind, for those who watch the cycle from outside.
    const QTimer *requestTimer() const { return m_requestTimer.get(); }
    const QDateTime &nextRequestTime() const { return m_nextRequestTime; }
    qint64 serial() const { return m_serial; }
    bool isRequesting() const { return m_isRequesting; }
    bool isAccountChangedPending() const { return m_isAccountChangedPending; }
    bool holdsProcessMutex() const { return m_processMutex.isLocked(); }
    const QSharedPointer<ForcedUpdateMessage> &pendingMessage() const { return m_pendingMessage; }
    KPallexRequester *requester() const { return m_requester.get(); }

    // The longest delay a request timer takes (QTimer::start(int)); later times are cut to it.
    static constexpr qint64 kLongestTimerMs = std::numeric_limits<int>::max();
    // The request timer's delay until dueMs: none for a time past, never beyond the timer's range.
    static int timerDelay(qint64 dueMs, qint64 nowMs);
    // The bounds of the wait, in milliseconds, before a process that found the project mutex held
    // at a due time tries it again: one transfer timeout, never more than the interval, and a
    // random spread of up to an eighth, so that the processes do not all try at once.
    struct RetryWindow
    {
        qint32 shortest;
        qint32 longest;
    };
    static RetryWindow mutexRetryWindow(qint64 transferTimeoutMs, qint64 intervalMs);
    // A time as the shared state stores it and reads it back: local time, whole seconds.
    static QDateTime storedForm(const QDateTime &time);

private:
    // The first local load: the current files into the tree, handed to the watchers.
    void read();
    // With resolveWhileChecking the document is also resolved while its file is checked, for
    // the resolve that follows (outside language-pack mode).
    bool readOldData(bool resolveWhileChecking = false);
    // Also chooses the language pack in use.
    bool readOldI18nData();
    // The size check of one store before a read; false when the file was over the limit (the
    // check deleted it), which posts the file-load check unless reportOverLimit is false.
    bool checkDataFileSize(KPallexPublicData *store, bool *fromNew, DataFileKind kind,
                           SizeCheckedFile checked, bool reportOverLimit = true);
    // The "kpallex_file_load_verify" event for a file of that version and payload size; only
    // with both the configuration and the ids store.
    void reportFileLoadCheck(qint64 probeVersion, qint64 dataSize);
    // The file-load check of a start that found a new configuration file of that version.
    void reportNewDataFile(qint64 version);
    // One file into a store with the project's keys; false when the read failed.
    bool readStoreFile(KPallexPublicData *store, const QString &nameFormat, DataFileKind kind,
                       KPallexError *detail = nullptr,
                       const KPallexPublicData::WhileChecking &whileChecking = {});
    // The stores' documents resolved with the ids of the group that fits the filters; false on
    // a resolve error (the tree then holds what resolved).
    bool resolveStores(KPallexDataImpl *tree, KPallexI18nImpl *translations);
    // The ids decision of a run whose data phase ended: whether the run must ask for the ids
    // and the reason it sends; logs the cause.
    bool shouldRequestIds(const VersionedData &config, const VersionedData &language,
                          bool useDefaultLanguage, const QVariantMap &filters, qint32 *reason);
    // The end of a run without an ids request: only the next request time is stored.
    void finishWithoutIds(bool configHasData);
    void saveLangData(const VersionedData &language);
    // The data files first, the ids after: ids stored for a version vouch for its file.
    bool saveData(qint64 version, const QVariantMap &filters, const QList<qint64> &ids,
                  KPallexError &error);
    void writeJsonCopy(qint64 version, const KPallexDataImpl &tree);
    // Hands every watched module its node of m_data, in ascending module id.
    void notifyWatchers();
    // The notifier's part of notifyForChild, with the module's node already found (or null).
    void notifyNode(const QSharedPointer<KPallexNotify> &notifier, qint64 moduleId,
                    const KPallexDataImpl *node);
    // Replaces the tree and the translations under m_mutex, then tells the watchers.
    void dispatch(const KPallexDataImpl &data, const KPallexI18nImpl &translations,
                  qint64 configVersion);
    // Hands a run to the requester with the mutex held; a requester still busy with another
    // run refuses it, and the mutex and the requesting flag are given back at once.
    bool startRun(const RequestParams &params);
    // Arms the timer, remembering stored as the time it was armed for.
    void armRequestTimer(int delay, const QDateTime &stored);
    // After a skipped or refused run: the stored next time when it lies ahead, else the retry.
    void armFallbackTimer();
    // A try within the retry window, armed for stored: it runs the cycle when the stored time
    // is still that one (the holder died before storing its next time) and skips it when the
    // holder stored a new one.
    void armRetryTimer(const QDateTime &stored);
    // After a trigger lost the mutex: the retry, which runs the wanted mode (a pending message
    // first) unless a cycle ends before it.
    void retryWhenMutexFreed(RequestParams::RequestMode wanted);
    // A pending message whose version is not below the local one.
    bool isMessageDue();
    // The run of the pending message, with the mutex held.
    void runMessage();
    // A run that starts at the probe, with the mutex held; function names the trigger's lines.
    void runProbe(RequestParams::RequestMode mode, const QString &function);
    // The next request time of the shared state; null when none is stored.
    QDateTime storedNextTime();
    // The configuration and language versions a Polling or AccountChanged run starts from.
    void readVersionsForRun(qint64 &configVersion, qint64 &langVersion, const QString &function);
    qint64 nowMs() const;
    void log(const QString &function, const QString &context) const;

    // A configuration document resolved while its file was checked: the next resolve takes it
    // when it would resolve the very same document with the same ids, and drops it otherwise.
    struct PreparedTree
    {
        QByteArray document;
        quint32 format = 0;
        QList<qint64> ids;
        KPallexDataImpl tree;
        KPallexI18nImpl translations;
        bool resolved = false;
    };
    std::optional<PreparedTree> m_prepared;

    // The tree dispatched last. A dispatch builds its successor and the index beside it before
    // it takes m_mutex, and frees the old ones after, so that under the lock only pointers move.
    QSharedPointer<KPallexDataImpl> m_data;
    // m_data's nodes by id, replaced with it.
    KPallexDataIndex m_dataIndex;
    KPallexI18nImpl m_i18n;
    // The ids store's filters as of the last dispatch: the getters read them on the caller's
    // thread, while the worker changes the store's own map outside m_mutex.
    QVariantMap m_dispatchedFilters;
    QDateTime m_nextRequestTime;
    QMap<qint64, QSharedPointer<KPallexNotify>> m_watchers;
    mutable QMutex m_mutex;
    KPallexItem m_item;
    qint64 m_serial = 0;
    std::unique_ptr<QTimer> m_requestTimer;
    QWeakPointer<KPallexConfig> m_config;
    std::unique_ptr<KPallexProcessNotify> m_processNotify;
    std::unique_ptr<KPallexRequester> m_requester;
    std::unique_ptr<KPallexPublicData> m_publicData;
    std::unique_ptr<KPallexModuleIdListData> m_idsData;
    KPallexMutex m_processMutex;
    FinishedCallback m_finishedCallback;
    bool m_isPublicDataEmpty = false;
    bool m_isInited = false;
    bool m_isRequesting = false;
    bool m_isAccountChangedPending = false;
    bool m_isProbeWithNewData = false;
    // The run a trigger wanted when another process held the mutex, until the retry runs it or
    // a cycle ends before; a wanted pushed message waits in m_pendingMessage as well.
    std::optional<RequestParams::RequestMode> m_wantedRun;
    QSharedPointer<ForcedUpdateMessage> m_pendingMessage;
    std::unique_ptr<KPallexPublicData> m_i18nData;
    std::unique_ptr<KPallexPublicData> m_defaultI18nData;
    bool m_isLangPackMode = false;
    bool m_useDefaultI18n = false;
    bool m_hasNewI18nFile = false;
    bool m_isLangChanged = false;
    bool m_isNewI18nRead = false;
    Clock m_clock;
};
