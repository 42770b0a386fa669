#include "engine/KPallexReply.h"

#include "exchange/KPallexRequestParams.h"
#include "exchange/KPallexRequester.h"
#include "exchange/network/NetworkTransferTimeout.h"
#include "foundation/KPallexConfig.h"
#include "foundation/KPallexLog.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexModuleIdListData.h"
#include "store/KPallexPublicData.h"

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

KPallexReply::KPallexReply(const KPallexItem &item,
                           const QWeakPointer<INetworkManager> &networkManager,
                           QWeakPointer<KPallexConfig> config,
                           const QWeakPointer<QSettings> &settings,
                           FinishedCallback finishedCallback)
    : m_data(QSharedPointer<KPallexDataImpl>::create(item.id(), QString())), m_item(item),
      m_config(config),
      // Starts watching the shared state at once.
      m_processNotify(std::make_unique<KPallexProcessNotify>(this, settings)),
      m_requester(std::make_unique<KPallexRequester>(networkManager, config, this)),
      m_processMutex(KPallexUtils::projectMutexName().arg(item.id())),
      m_finishedCallback(std::move(finishedCallback)),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_dataIndex.rebuild(*m_data);
    const int projectId = static_cast<int>(item.id());
    const QString dataDir = KPallexUtils::dataDir();
    m_idsData = std::make_unique<KPallexModuleIdListData>(dataDir, projectId);
    m_publicData = std::make_unique<KPallexPublicData>(dataDir, projectId);
    m_isLangPackMode = KPallexUtils::isLangPackMode();
    if (m_isLangPackMode) {
        m_i18nData = std::make_unique<KPallexPublicData>(KPallexUtils::langDir(), projectId);
        m_defaultI18nData =
            std::make_unique<KPallexPublicData>(KPallexUtils::defaultLangDir(), projectId);
    }
}

// The members go in reverse order of declaration: the project mutex is released before the
// stores, the requester and the shared state are deleted, the timer after them.
KPallexReply::~KPallexReply() = default;

void KPallexReply::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

qint64 KPallexReply::nowMs() const
{
    return m_clock();
}

void KPallexReply::log(const QString &function, const QString &context) const
{
    logInfo(m_item.id(), QStringLiteral("KPallexReply::") + function, context);
}

int KPallexReply::timerDelay(qint64 dueMs, qint64 nowMs)
{
    // Both come from QDateTime, whose range keeps the difference far inside 64 bits.
    return static_cast<int>(qBound<qint64>(0, dueMs - nowMs, kLongestTimerMs));
}

KPallexReply::RetryWindow KPallexReply::mutexRetryWindow(qint64 transferTimeoutMs,
                                                         qint64 intervalMs)
{
    // Halved, the range leaves room for the spread.
    const qint64 step = qBound<qint64>(1, qMin(transferTimeoutMs, intervalMs), kLongestTimerMs / 2);
    // An eighth is enough to keep the processes' tries apart and adds little to the wait.
    return {qint32(step), qint32(step + step / 8)};
}

QDateTime KPallexReply::storedForm(const QDateTime &time)
{
    if (!time.isValid())
        return QDateTime();
    return QDateTime::fromString(time.toLocalTime().toString(Qt::TextDate), Qt::TextDate);
}

// --- the project mutex ---

bool KPallexReply::waitProcessMutex()
{
    const bool locked = m_processMutex.tryLock(0);
    log(QStringLiteral("waitProcessMutex"), QStringLiteral("mutex locked %1").arg(flag(locked)));
    return locked;
}

void KPallexReply::releaseProcessMutex()
{
    log(QStringLiteral("releaseProcessMutex"), QStringLiteral("mutex unlocked"));
    m_processMutex.unlock();
}

bool KPallexReply::startRun(const RequestParams &params)
{
    // Whatever this process wanted while another held the mutex, its own run serves now.
    m_wantedRun.reset();
    if (m_requester && m_requester->request(params))
        return true;
    // Left held, the mutex would keep every process of the project from its cycles for the
    // life of this one.
    log(QStringLiteral("startRun"), QStringLiteral("requester busy, run of mode %1 dropped")
                                        .arg(static_cast<int>(params.m_requestMode)));
    m_isRequesting = false;
    releaseProcessMutex();
    armFallbackTimer();
    return false;
}

// --- the request timer ---

void KPallexReply::armRequestTimer(int delay, const QDateTime &stored)
{
    log(QStringLiteral("onNextRequestTimeChanged"),
        QStringLiteral("update timer with %1 ms").arg(delay));
    m_requestTimer->start(delay);
    m_nextRequestTime = stored;
    ++m_serial;
}

QDateTime KPallexReply::storedNextTime()
{
    QDateTime stored;
    if (m_processNotify)
        m_processNotify->nextRequestTime(stored);
    return stored;
}

void KPallexReply::armFallbackTimer()
{
    if (!m_requestTimer || !m_processNotify)
        return;
    const QDateTime stored = storedNextTime();
    const qint64 now = nowMs();
    log(QStringLiteral("armFallbackTimer"),
        QStringLiteral("stored time %1").arg(stored.toString(Qt::TextDate)));
    // Armed for the stored time in both cases, so that the expiry runs unless another process
    // stored a new time meanwhile.
    if (stored.isValid() && stored.toMSecsSinceEpoch() > now) {
        armRequestTimer(timerDelay(stored.toMSecsSinceEpoch(), now), stored);
        return;
    }
    armRetryTimer(stored);
}

void KPallexReply::armRetryTimer(const QDateTime &stored)
{
    // A live holder's cycle takes up to one transfer timeout for each of its transfers and the
    // work between them, and its end stores a new time, which re-arms this timer at once.
    // Trying once a transfer timeout instead finds the mutex of a holder that died free within
    // about one timeout of its death, and costs a local try, never a request.
    const RetryWindow window =
        mutexRetryWindow(networkTransferTimeoutMs(), qMax<qint64>(1, m_item.interval()) * 1000);
    armRequestTimer(KPallexUtils::randomIntervalBetween(window.shortest, window.longest), stored);
}

void KPallexReply::retryWhenMutexFreed(RequestParams::RequestMode wanted)
{
    if (!m_requestTimer || !m_processNotify)
        return;
    // An account change asks for more than any other run, so it is not given up for another.
    if (m_wantedRun != RequestParams::RequestMode::AccountChanged)
        m_wantedRun = wanted;
    // Whatever the stored time, even one far ahead: the holder may die before it stores the
    // next, and this cycle would then wait for a time that an earlier cycle stored.
    const QDateTime stored = storedNextTime();
    log(QStringLiteral("retryWhenMutexFreed"),
        QStringLiteral("run of mode %1 retried unless a cycle ends after %2")
            .arg(static_cast<int>(*m_wantedRun))
            .arg(stored.toString(Qt::TextDate)));
    armRetryTimer(stored);
}

void KPallexReply::onNextRequestTimeChanged(const QDateTime &next)
{
    if (!m_requestTimer || !m_processNotify || m_isRequesting) {
        log(QStringLiteral("onNextRequestTimeChanged"),
            QStringLiteral("requesting %1 and quit").arg(flag(m_isRequesting)));
        return;
    }
    if (!next.isValid())
        return;
    // Only the end of a cycle writes the time, so a run wanted while it held the mutex was run.
    m_wantedRun.reset();
    // The expiry compares with what the store gives back, which has no milliseconds.
    armRequestTimer(timerDelay(next.toMSecsSinceEpoch(), nowMs()), storedForm(next));
}

void KPallexReply::onRequestedTimer()
{
    if (m_isRequesting)
        return;
    if (!waitProcessMutex()) {
        // A cycle that ended since this timer was armed ran the one due, and its time is next.
        // Otherwise the holder stores a new time at the end of its cycle, which re-arms this
        // timer, and the retry takes the cycle over when it dies first.
        if (storedNextTime() != m_nextRequestTime)
            armFallbackTimer();
        else
            retryWhenMutexFreed(m_wantedRun.value_or(RequestParams::RequestMode::Polling));
        return;
    }
    const QDateTime stored = storedNextTime();
    const std::optional<RequestParams::RequestMode> wanted = std::exchange(m_wantedRun, {});
    if (!m_requester || stored != m_nextRequestTime) {
        if (m_requester)
            log(QStringLiteral("onRequestedTimer"), QStringLiteral("skip to request"));
        releaseProcessMutex();
        // Another process ran the cycle since this timer was armed; its stored time is due next.
        armFallbackTimer();
        if (m_isAccountChangedPending) {
            m_isAccountChangedPending = false;
            handleAccountChangedRequest();
        }
        return;
    }
    log(QStringLiteral("onRequestedTimer"), QStringLiteral("start to request"));
    // A run wanted while another process held the mutex is taken over as it was wanted.
    if (isMessageDue()) {
        if (wanted == RequestParams::RequestMode::AccountChanged)
            m_isAccountChangedPending = true;
        runMessage();
        return;
    }
    // A message no longer due leaves the cycle that was due.
    const bool probeWanted = wanted && *wanted != RequestParams::RequestMode::MessageDriven;
    runProbe(probeWanted ? *wanted : RequestParams::RequestMode::Polling,
             QStringLiteral("onRequestedTimer"));
}

void KPallexReply::readVersionsForRun(qint64 &configVersion, qint64 &langVersion,
                                      const QString &function)
{
    configVersion = 0;
    if (m_publicData) {
        if (readNewData())
            log(function, QStringLiteral("read newData success"));
        configVersion = m_publicData->newDataVersion();
    }
    langVersion = 0;
    if (m_isLangPackMode && m_i18nData) {
        readNewI18nData();
        langVersion = m_i18nData->newDataVersion();
    }
}

void KPallexReply::runProbe(RequestParams::RequestMode mode, const QString &function)
{
    m_isRequesting = true;
    RequestParams params;
    params.m_projectId = m_item.id();
    params.m_requestMode = mode;
    params.m_startPoint = RequestParams::StartPoint::Probe;
    // The probe names the versions whose documents this process holds, not those the files'
    // headers name: a new file an earlier run fetched and checked is taken up first, and a
    // current file that did not read names no version, so that the service sends it again
    // instead of answering that nothing changed.
    readVersionsForRun(params.m_configVersion, params.m_langVersion, function);
    if (mode == RequestParams::RequestMode::StartUp && m_isProbeWithNewData)
        reportNewDataFile(params.m_configVersion);
    startRun(params);
}

// --- the triggers ---

void KPallexReply::start()
{
    if (!m_processNotify)
        return;
    if (!m_requestTimer) {
        m_requestTimer = std::make_unique<QTimer>();
        m_requestTimer->setSingleShot(true);
        connect(m_requestTimer.get(), &QTimer::timeout, this, &KPallexReply::onRequestedTimer,
                Qt::DirectConnection);
    }
    read();
    if (!waitProcessMutex()) {
        retryWhenMutexFreed(RequestParams::RequestMode::StartUp);
        return;
    }
    runProbe(RequestParams::RequestMode::StartUp, QStringLiteral("start"));
}

void KPallexReply::receiveMessage(const QSharedPointer<ForcedUpdateMessage> &message)
{
    if (!message)
        return;
    log(QStringLiteral("receiveMessage"),
        QStringLiteral("inited %1; requesting %2").arg(flag(m_isInited), flag(m_isRequesting)));
    if (m_isInited && !m_isRequesting) {
        m_pendingMessage = message;
        consumeMessage();
        return;
    }
    if (m_pendingMessage && m_pendingMessage->configVersion() > message->configVersion())
        return;
    m_pendingMessage = message;
    log(QStringLiteral("receiveMessage"), QStringLiteral("updated pending msg due to requesting"));
}

bool KPallexReply::isMessageDue()
{
    if (!m_requestTimer || !m_requester || !m_publicData || !m_idsData || !m_pendingMessage)
        return false;
    const qint64 local = m_publicData->newDataVersion();
    const qint64 msg = m_pendingMessage->configVersion();
    log(QStringLiteral("consumeMessage"),
        QStringLiteral("message config ver %1; current config ver %2").arg(msg).arg(local));
    return msg >= local;
}

void KPallexReply::consumeMessage()
{
    if (!isMessageDue())
        return;
    if (!waitProcessMutex()) {
        // The message stays pending for the retry, or for the end of the holder's cycle.
        retryWhenMutexFreed(RequestParams::RequestMode::MessageDriven);
        return;
    }
    runMessage();
}

void KPallexReply::runMessage()
{
    m_isRequesting = true;
    m_requestTimer->stop();
    QSharedPointer<ForcedUpdateMessage> message;
    message.swap(m_pendingMessage);
    const qint64 local = m_publicData->newDataVersion();
    const qint64 msg = message->configVersion();

    RequestParams params;
    params.m_projectId = m_item.id();
    params.m_requestMode = RequestParams::RequestMode::MessageDriven;
    params.m_category = static_cast<qint32>(PushMessage::Category::ForcedUpdate);
    params.m_configVersion = local;
    params.m_msgConfigVersion = msg;
    if (m_isLangPackMode && m_i18nData)
        params.m_langVersion = m_i18nData->newDataVersion();
    if (msg > local) {
        params.m_startPoint = RequestParams::StartPoint::Probe;
    } else {
        params.m_startPoint = RequestParams::StartPoint::Ids;
        if (m_processNotify)
            m_processNotify->filters(params.m_filters);
    }
    // A refused run leaves the message for the next try.
    if (!startRun(params) && !m_pendingMessage)
        m_pendingMessage = message;
}

void KPallexReply::handleAccountChangedRequest()
{
    const QSharedPointer<KPallexConfig> config = m_config.toStrongRef();
    if (!config || !config->enableAccountChangedRequest()) {
        log(QStringLiteral("handleAccountChangedRequest"),
            QStringLiteral("Account Changed Request Not Enabled"));
        return;
    }
    config->loadServerUrls();
    if (m_processMutex.isLocked() || m_isRequesting) {
        m_isAccountChangedPending = true;
        log(QStringLiteral("handleAccountChangedRequest"),
            QStringLiteral("m_isAccountChangedPending = %1, m_isRequesting = %2")
                .arg(flag(m_isAccountChangedPending), flag(m_isRequesting)));
        return;
    }
    if (!waitProcessMutex()) {
        // Another process runs a cycle; it may not be one for the new account.
        retryWhenMutexFreed(RequestParams::RequestMode::AccountChanged);
        return;
    }
    runProbe(RequestParams::RequestMode::AccountChanged,
             QStringLiteral("handleAccountChangedRequest"));
}

// --- accessors and forwarders ---

void KPallexReply::onNetworkReadyRead(INetworkReply *reply)
{
    if (m_requester)
        m_requester->onNetworkReadyRead(reply);
}

void KPallexReply::onNetworkFinished(INetworkReply *reply)
{
    if (m_requester)
        m_requester->onNetworkFinished(reply);
}

bool KPallexReply::hasProbed()
{
    return m_requester && m_requester->hasProbed();
}

bool KPallexReply::hasProbeResult()
{
    return m_requester && m_requester->hasProbeResult();
}

KPallexPublicData *KPallexReply::i18nData(bool defaultLanguage)
{
    return defaultLanguage ? m_defaultI18nData.get() : m_i18nData.get();
}

KPallexPublicData *KPallexReply::currentI18nData()
{
    return m_useDefaultI18n ? m_defaultI18nData.get() : m_i18nData.get();
}
