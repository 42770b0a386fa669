#pragma once
// The one manager of the process. It lives on the thread that first asked for it (the host
// thread) and hands every piece of work that touches project state to the worker core through
// queued signals; only the getters read project data on the caller's thread. The hand-over
// signals are connected to the core when the worker starts: what is emitted before init reaches
// no receiver and is dropped, by design, with no queue and no log line. No lock is held while a
// signal crosses to the worker.
#include "KPallexManager.h"
#include "engine/KPallexItem.h"
#include "engine/RawMessage.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <atomic>
#include <cstdint>

class KPallexConfig;
class KPallexCore;
class QSettings;
class QThread;

class KPallexManagerImpl : public QObject, public KPallexManager
{
    Q_OBJECT
public:
    // Built on the first call, on the caller's thread; lives until the module is unloaded.
    static KPallexManagerImpl *instance();

    KOrreryJsApiHandle *jsApiHandle() override;
    void init() override;
    void addWatch(qint64 projectId, qint64 moduleId, QObject *receiver,
                  const QString &slot) override;
    void addWatch(qint64 moduleId, QObject *receiver, const QString &slot) override;
    void removeWatch(qint64 projectId, qint64 moduleId, QObject *receiver,
                     const QString &slot) override;
    void removeWatch(qint64 moduleId, QObject *receiver, const QString &slot) override;
    void addFilter(qint64 projectId, const QString &key, const QVariant &value) override;
    void addFilter(const QString &key, const QVariant &value) override;
    void removeFilter(qint64 projectId, const QString &key) override;
    void removeFilter(const QString &key) override;
    QSharedPointer<KPallexData> getData(qint64 projectId, qint64 id) override;
    QSharedPointer<KPallexData> getData(qint64 id) override;
    QSharedPointer<KPallexDataEx> getDataEx(qint64 projectId, qint64 id) override;
    QSharedPointer<KPallexDataEx> getDataEx(qint64 id) override;
    void addAllRequest() override;
    void addInitFinishedWatch(QObject *receiver, const QString &slot) override;
    void addInitFinishedWatch(qint64 projectId, QObject *receiver, const QString &slot) override;
    bool isInited() override;
    bool isInited(qint64 projectId) override;
    bool addProjectCacheLoadedWatch(QObject *context,
                                    std::function<void(int, bool)> callback) override;
    void pushMessage(const KPallexMessageHeaders &headers, const QByteArray &body) override;
    void pushMessageList(const KPallexMessageList &messages) override;
    QString getTranslation(const QString &key, qint64 projectId,
                           const QString &defaultText) override;
    QVariantMap getTranslations(const QString &key, qint64 projectId) override;
    void requestAccountChanged(qint64 projectId) override;

signals:
    void addRequestOnThread(const KPallexItem &item);
    void startRequestOnThread(qint64 projectId);
    void accountChangedRequestOnThread(qint64 projectId);
    void addWatchOnThread(qint64 projectId, qint64 moduleId, const QPointer<QObject> &receiver,
                          const QString &slot);
    void removeWatchOnThread(qint64 projectId, qint64 moduleId, const QPointer<QObject> &receiver,
                             const QString &slot);
    void initFiltersOnThread(qint64 projectId, const QVariantMap &filters);
    void addFilterOnThread(qint64 projectId, const QString &key, const QVariant &value);
    void removeFilterOnThread(qint64 projectId, const QString &key);
    void initFinished(qint64 projectId);
    void projectCacheLoaded(int projectId, bool hasData);
    void messageReceived(const RawMessage &message);
    void messagelistReceived(const KPallexMessageList &messages);

private slots:
    void clean();
    void onInitFinished(qint64 projectId);

private:
    KPallexManagerImpl();
    ~KPallexManagerImpl() override;
    Q_DISABLE_COPY(KPallexManagerImpl)

    void addProjectRequest(qint64 intervalOverride, bool testMode, qint64 projectId);
    void startThread(int pollSeconds);
    // Asks the worker to quit and waits twice 2000 ms at most; true once it has finished.
    bool stopWorker();
    // A change of a core filter field is logged and goes no further.
    static bool refusesFilterChange(qint64 projectId, const QString &key, const QString &function);

    std::atomic<std::uint8_t> m_inited{0};
    bool m_networkAddonLoaded = false;
    // Guards m_core against clean and guards m_initedProjects. Lock order: this mutex, then the
    // core's map mutex, then a reply's mutex.
    QMutex m_mutex;
    KPallexCore *m_core = nullptr;
    QThread *m_thread = nullptr;
    QSharedPointer<KPallexConfig> m_config;
    QSharedPointer<QSettings> m_settings;
    QSet<qint64> m_initedProjects;
    KOrreryJsApiHandle *m_jsApiHandle = nullptr;
    // Set by clean: a later addAllRequest would start a second worker and core, so it is
    // refused.
    bool m_cleaned = false;
};
