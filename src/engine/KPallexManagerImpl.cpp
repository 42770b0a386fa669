#include "engine/KPallexManagerImpl.h"

#include "engine/KPallexCore.h"
#include "engine/KPallexProjectRegistry.h"
#include "foundation/KPallexConfig.h"
#include "foundation/KPallexLog.h"
#include "foundation/KPallexUtils.h"
#include "jsapi/KOrreryJsApiHandle.h"
#include "store/KPallexDataImpl.h"

#include <KPallexCommonFilters.h>
#include <KPallexData.h>
#include <KPallexDataEx.h>

#include <platform/HappensBefore.h>
#include <tolk/tolk.h>
#include <vodizod/vodizod.h>

#include <QCoreApplication>
#include <QDate>
#include <QSettings>
#include <QThread>

namespace {

constexpr unsigned long kStopWaitMs = 2000;

#ifdef KPALLEX_TSAN
// Connects each signal of the manager to mark, on the emitting thread.
template <typename Mark, typename... Signals>
void connectAhead(KPallexManagerImpl *manager, const Mark &mark, Signals... emitted)
{
    (QObject::connect(manager, emitted, manager, mark, Qt::DirectConnection), ...);
}

// Null once clean has let the core go.
void handOverTo(const KPallexCore *core)
{
    if (core)
        kplatform::handOver(core);
}
#endif

} // namespace

KPallexManagerImpl *KPallexManagerImpl::instance()
{
    static KPallexManagerImpl manager;
    return &manager;
}

KPallexManagerImpl::KPallexManagerImpl() : QObject(nullptr)
{
    m_jsApiHandle = new KOrreryJsApiHandle(this);
    qRegisterMetaType<KPallexDataImpl>("KPallexDataImpl");
    qRegisterMetaType<KPallexDataImpl>("const KPallexDataImpl&");
    qRegisterMetaType<KPallexItem>("const KPallexItem&");
    qRegisterMetaType<QPointer<QObject>>("const QPointer<QObject>&");
    qRegisterMetaType<RawMessage>("const RawMessage&");
    qRegisterMetaType<KPallexMessageList>(
        "const QList<QPair<std::map<std::string, std::string>, QByteArray>>&");
}

KPallexManagerImpl::~KPallexManagerImpl()
{
    if (m_thread == nullptr)
        return;
    // Deleting a QThread whose thread still runs aborts the process. A worker that clean could
    // not stop, or one that nobody stopped, is asked once more here; one that will not stop
    // keeps its thread object and everything it reads, so it never touches freed memory. The
    // module's log may already be gone at unload, hence the plain warning.
    if (m_thread->isRunning() && (m_cleaned || !stopWorker())) {
        qWarning("kpallex: the worker thread did not stop at unload; it is left running");
        new QSharedPointer<KPallexConfig>(m_config);
        new QSharedPointer<QSettings>(m_settings);
        return;
    }
    delete m_thread;
}

KOrreryJsApiHandle *KPallexManagerImpl::jsApiHandle()
{
    return m_jsApiHandle;
}

void KPallexManagerImpl::init()
{
    std::uint8_t expected = 0;
    if (!m_inited.compare_exchange_strong(expected, 1)) {
        logInfo(QStringLiteral("KPallexManagerImpl::init"),
                QStringLiteral("KPallexManagerImpl is already inited"));
        return;
    }
    addAllRequest();
    // A malformed project list can register id 0; such a project is never started.
    KPallexProjectRegistry::forEachProject([this](qint64 projectId) {
        if (KPallexProjectRegistry::projectItem(projectId).isValid())
            emit startRequestOnThread(projectId);
    });
}

void KPallexManagerImpl::addAllRequest()
{
    if (m_cleaned) {
        logInfo(QStringLiteral("KPallexManagerImpl::addAllRequest"),
                QStringLiteral("refused: the module has been shut down"));
        return;
    }
    if (m_settings.isNull())
        m_settings = KPallexConfig::createSettingsStore();
    if (m_config.isNull()) {
        m_config = QSharedPointer<KPallexConfig>::create(m_settings.toWeakRef());
        m_config->load();
        const QDate lastLoad = m_config->lastDllLoadDate();
        const QDate today = QDate::currentDate();
        if (!lastLoad.isValid() || today > lastLoad)
            m_config->setLastDllLoadDate(today);
    }
    startThread(m_config->timerInterval());
    const qint64 intervalOverride = m_config->requestInterval();
    const bool testMode = m_config->isTestMode();
    KPallexProjectRegistry::forEachProject(
        [&](qint64 projectId) { addProjectRequest(intervalOverride, testMode, projectId); });
}

void KPallexManagerImpl::addProjectRequest(qint64 intervalOverride, bool testMode, qint64 projectId)
{
    KPallexItem item = KPallexProjectRegistry::projectItem(projectId);
    // A malformed project list can register id 0: it is neither handed over nor given filters.
    if (!item.isValid())
        return;
    if (intervalOverride > 0)
        item.setInterval(intervalOverride);
    item.setTestMode(testMode);
    if (!KPallexUtils::isConfigLoadBlocked() && KPallexConfig::isEnabled()) {
        if (!m_networkAddonLoaded) {
            if (KLibraries *loader = KLibraries::getInstance()) {
                m_networkAddonLoaded =
                    loader->load(QStringLiteral("./addons/knetwork/") +
                                     tolk::getLibFileName(QStringLiteral("knetwork")),
                                 QString());
            }
        }
        if (m_networkAddonLoaded)
            emit addRequestOnThread(item);
    }
    emit initFiltersOnThread(projectId, KPallexCommonFilters::getAllFilters());
}

void KPallexManagerImpl::startThread(int pollSeconds)
{
    if (m_core != nullptr)
        return;
    // A thread object left from before is deleted only once its thread has ended.
    if (m_thread != nullptr && m_thread->isFinished())
        delete m_thread;
    m_thread = new QThread;
    m_core = new KPallexCore(m_config.toWeakRef(), m_settings.toWeakRef(), pollSeconds);
#ifdef KPALLEX_TSAN
    // Qt posts a queued signal under a lock of its own, out of ThreadSanitizer's sight. These
    // direct connections, made before the core's queued ones, run first at every emit on the
    // emitting thread: they hand over what it wrote to the core, whose event() takes it over.
    connectAhead(
        this, [this] { handOverTo(m_core); }, &KPallexManagerImpl::addRequestOnThread,
        &KPallexManagerImpl::startRequestOnThread, &KPallexManagerImpl::addWatchOnThread,
        &KPallexManagerImpl::removeWatchOnThread, &KPallexManagerImpl::addFilterOnThread,
        &KPallexManagerImpl::removeFilterOnThread, &KPallexManagerImpl::initFiltersOnThread,
        &KPallexManagerImpl::messageReceived, &KPallexManagerImpl::messagelistReceived,
        &KPallexManagerImpl::accountChangedRequestOnThread);
#endif

    connect(this, SIGNAL(addRequestOnThread(KPallexItem)), m_core,
            SLOT(addRequestOnThread(KPallexItem)));
    connect(this, SIGNAL(startRequestOnThread(qint64)), m_core, SLOT(startRequestOnThread(qint64)));
    connect(this, SIGNAL(addWatchOnThread(qint64, qint64, QPointer<QObject>, QString)), m_core,
            SLOT(addWatchOnThread(qint64, qint64, QPointer<QObject>, QString)));
    connect(this, SIGNAL(removeWatchOnThread(qint64, qint64, QPointer<QObject>, QString)), m_core,
            SLOT(removeWatchOnThread(qint64, qint64, QPointer<QObject>, QString)));
    connect(this, SIGNAL(addFilterOnThread(qint64, QString, QVariant)), m_core,
            SLOT(addFilterOnThread(qint64, QString, QVariant)));
    connect(this, SIGNAL(removeFilterOnThread(qint64, QString)), m_core,
            SLOT(removeFilterOnThread(qint64, QString)));
    connect(m_core, SIGNAL(initFinished(qint64)), this, SLOT(onInitFinished(qint64)));
    connect(this, SIGNAL(initFiltersOnThread(qint64, QVariantMap)), m_core,
            SLOT(initFiltersOnThread(qint64, QVariantMap)));
    // The core goes on the worker thread as its loop ends. Deleted directly rather than through
    // deleteLater: once the application object is gone Qt drops deferred deletions, and a core
    // stopped from there would never be destroyed.
    KPallexCore *core = m_core;
    QThread *thread = m_thread;
    connect(
        m_thread, &QThread::finished, m_core,
        [core, thread] {
            delete core;
            // Qt's wait for the thread is out of ThreadSanitizer's sight: what the worker wrote
            // is handed to the thread that stopWorker let wait for it.
            kplatform::handOver(thread);
        },
        Qt::DirectConnection);
    // Without an application object nothing tells the module to stop; clean never runs.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        connect(app, SIGNAL(aboutToQuit()), this, SLOT(clean()));
        // A host that ends without running its event loop to the end never emits
        // about-to-quit; the worker must still stop before static destruction frees what it
        // uses, and the application object goes before that.
        connect(app, &QObject::destroyed, this, &KPallexManagerImpl::clean);
    }

    connect(m_core, &KPallexCore::projectCacheLoaded, this,
            &KPallexManagerImpl::projectCacheLoaded);
    connect(this, &KPallexManagerImpl::messageReceived, m_core, &KPallexCore::onMessageReceived);
    connect(this, &KPallexManagerImpl::messagelistReceived, m_core,
            &KPallexCore::onMessageListReceived);
    connect(this, &KPallexManagerImpl::accountChangedRequestOnThread, m_core,
            &KPallexCore::onAccountChangedRequestOnThread);

    m_core->moveToThread(m_thread);
    m_thread->start(QThread::NormalPriority);
}

void KPallexManagerImpl::onInitFinished(qint64 projectId)
{
    if (isInited(projectId))
        return;
    emit initFinished(projectId);
    logInfo(projectId, QStringLiteral("KPallexManagerImpl::onInitFinished"),
            QStringLiteral("signal KPallexManagerImpl::initFinished sent"));
    kplatform::OrderedMutexLocker lock(&m_mutex);
    m_initedProjects.insert(projectId);
}

bool KPallexManagerImpl::stopWorker()
{
    m_thread->quit();
    bool stopped = m_thread->wait(kStopWaitMs);
    if (!stopped) {
        m_thread->quit();
        stopped = m_thread->wait(kStopWaitMs);
    }
    if (stopped)
        kplatform::takeOver(m_thread);
    return stopped;
}

void KPallexManagerImpl::clean()
{
    kplatform::OrderedMutexLocker lock(&m_mutex);
    if (m_cleaned)
        return;
    m_cleaned = true;
    // From here on every getter answers empty; the core itself goes on the worker thread.
    m_core = nullptr;
    if (m_thread != nullptr && !stopWorker()) {
        // Never terminated: the thread object stays until its thread ends.
        logInfo(QStringLiteral("KPallexManagerImpl::clean"),
                QStringLiteral("the worker thread did not stop within the wait; left running"));
    }
}

void KPallexManagerImpl::addWatch(qint64 projectId, qint64 moduleId, QObject *receiver,
                                  const QString &slot)
{
    // Guarded, so that the worker sees a receiver that went in the meantime as null.
    emit addWatchOnThread(projectId, moduleId, QPointer<QObject>(receiver), slot);
}

void KPallexManagerImpl::addWatch(qint64 moduleId, QObject *receiver, const QString &slot)
{
    addWatch(KPallexProjectRegistry::defaultProjectId(), moduleId, receiver, slot);
}

void KPallexManagerImpl::removeWatch(qint64 projectId, qint64 moduleId, QObject *receiver,
                                     const QString &slot)
{
    emit removeWatchOnThread(projectId, moduleId, QPointer<QObject>(receiver), slot);
}

void KPallexManagerImpl::removeWatch(qint64 moduleId, QObject *receiver, const QString &slot)
{
    removeWatch(KPallexProjectRegistry::defaultProjectId(), moduleId, receiver, slot);
}

bool KPallexManagerImpl::refusesFilterChange(qint64 projectId, const QString &key,
                                             const QString &function)
{
    if (!KPallexCommonFilters::containsCoreFields(key))
        return false;
    logInfo(projectId, QStringLiteral("KPallexManagerImpl::") + function,
            QStringLiteral("changing %1 is not permitted").arg(key));
    return true;
}

void KPallexManagerImpl::addFilter(qint64 projectId, const QString &key, const QVariant &value)
{
    if (!refusesFilterChange(projectId, key, QStringLiteral("addFilter")))
        emit addFilterOnThread(projectId, key, value);
}

void KPallexManagerImpl::addFilter(const QString &key, const QVariant &value)
{
    addFilter(KPallexProjectRegistry::defaultProjectId(), key, value);
}

void KPallexManagerImpl::removeFilter(qint64 projectId, const QString &key)
{
    if (!refusesFilterChange(projectId, key, QStringLiteral("removeFilter")))
        emit removeFilterOnThread(projectId, key);
}

void KPallexManagerImpl::removeFilter(const QString &key)
{
    removeFilter(KPallexProjectRegistry::defaultProjectId(), key);
}

QSharedPointer<KPallexData> KPallexManagerImpl::getData(qint64 projectId, qint64 id)
{
    // Held across the core's look-up and the reply's read, so that clean cannot let the core go
    // in between.
    kplatform::OrderedMutexLocker lock(&m_mutex);
    return m_core != nullptr ? m_core->getData(projectId, id) : QSharedPointer<KPallexData>();
}

QSharedPointer<KPallexData> KPallexManagerImpl::getData(qint64 id)
{
    return getData(KPallexProjectRegistry::defaultProjectId(), id);
}

QSharedPointer<KPallexDataEx> KPallexManagerImpl::getDataEx(qint64 projectId, qint64 id)
{
    kplatform::OrderedMutexLocker lock(&m_mutex);
    return m_core != nullptr ? m_core->getDataEx(projectId, id) : QSharedPointer<KPallexDataEx>();
}

QSharedPointer<KPallexDataEx> KPallexManagerImpl::getDataEx(qint64 id)
{
    return getDataEx(KPallexProjectRegistry::defaultProjectId(), id);
}

void KPallexManagerImpl::addInitFinishedWatch(QObject *receiver, const QString &slot)
{
    addInitFinishedWatch(KPallexProjectRegistry::defaultProjectId(), receiver, slot);
}

void KPallexManagerImpl::addInitFinishedWatch(qint64 projectId, QObject *receiver,
                                              const QString &slot)
{
    if (receiver == nullptr)
        return;
    const bool connected = static_cast<bool>(
        connect(this, "2initFinished(qint64)", receiver, slot.toLatin1().constData(),
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection)));
    logDebugInfo(KPallexDebugLine::AddInitFinishedWatch, projectId, projectId, slot,
                 connected ? 1 : 0);
    if (!isInited(projectId))
        return;
    // Reaches every receiver of the signal, the earlier ones too.
    emit initFinished(projectId);
    logInfo(projectId, QStringLiteral("KPallexManagerImpl::addInitFinishedWatch"),
            QStringLiteral("signal KPallexManagerImpl::initFinished sent"));
}

bool KPallexManagerImpl::isInited()
{
    return isInited(KPallexProjectRegistry::defaultProjectId());
}

bool KPallexManagerImpl::isInited(qint64 projectId)
{
    kplatform::OrderedMutexLocker lock(&m_mutex);
    return m_initedProjects.contains(projectId);
}

bool KPallexManagerImpl::addProjectCacheLoadedWatch(QObject *context,
                                                    std::function<void(int, bool)> callback)
{
    // An empty callback could not be called when the signal comes: refused like a null context.
    if (context == nullptr || !callback)
        return false;
    return static_cast<bool>(
        connect(this, &KPallexManagerImpl::projectCacheLoaded, context, std::move(callback)));
}

void KPallexManagerImpl::pushMessage(const KPallexMessageHeaders &headers, const QByteArray &body)
{
    emit messageReceived(RawMessage{headers, body});
}

void KPallexManagerImpl::pushMessageList(const KPallexMessageList &messages)
{
    emit messagelistReceived(messages);
}

// The translation getters take no manager mutex: like clean, they run on the host thread, so
// the core cannot go while they read it.
QString KPallexManagerImpl::getTranslation(const QString &key, qint64 projectId,
                                           const QString &defaultText)
{
    return m_core != nullptr ? m_core->getTranslation(projectId, key, defaultText) : defaultText;
}

QVariantMap KPallexManagerImpl::getTranslations(const QString &key, qint64 projectId)
{
    return m_core != nullptr ? m_core->getTranslations(projectId, key) : QVariantMap();
}

void KPallexManagerImpl::requestAccountChanged(qint64 projectId)
{
    emit accountChangedRequestOnThread(projectId);
}
