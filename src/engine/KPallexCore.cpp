#include "KPallexCore.h"

#include "engine/KPallexMessageGenerator.h"
#include "engine/KPallexReply.h"
#include "exchange/network/INetworkManager.h"
#include "exchange/network/INetworkReply.h"
#include "exchange/network/INetworkRequest.h"
#include "foundation/KPallexLog.h"
#include "foundation/KPallexUtils.h"
#include "telemetry/KPallexTlmEvents.h"

#include <platform/HappensBefore.h>
#include <platform/Modules.h>
#include <tolk/tolk.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include <limits>

namespace {

// No static objects here: the worker may still run while the module's statics are destroyed.
QString networkAddonName()
{
    return QStringLiteral("knetwork");
}

// The test-mode setting "timer" is taken without bounds; a repeating timer of 0 ms would run
// the watchers' notification in a busy loop, and one beyond the range of int never starts.
int pollIntervalMs(qint64 seconds)
{
    constexpr qint64 kLongest = std::numeric_limits<int>::max() / 1000;
    return static_cast<int>(qBound<qint64>(1, seconds, kLongest) * 1000);
}

// Keeps, per project, the forced update with the highest version; on equal versions the one
// that came first.
void updateForcedUpdateMsgList(const QSharedPointer<PushMessage> &message,
                               QMap<qint64, QSharedPointer<PushMessage>> &latest)
{
    const auto *update = qobject_cast<const ForcedUpdateMessage *>(message.data());
    if (!update)
        return;
    const auto it = latest.constFind(update->projectId());
    if (it != latest.constEnd()) {
        const auto *kept = qobject_cast<const ForcedUpdateMessage *>(it->data());
        if (kept && kept->configVersion() >= update->configVersion())
            return;
    }
    latest.insert(update->projectId(), message);
    logInfo(update->projectId(), QStringLiteral("`anonymous-namespace'::updateForcedUpdateMsgList"),
            QStringLiteral("insert msg config ver %1").arg(update->configVersion()));
}

QSharedPointer<KPallexReplyHandler> createReply(const KPallexItem &item,
                                                const QWeakPointer<INetworkManager> &networkManager,
                                                const QWeakPointer<KPallexConfig> &config,
                                                const QWeakPointer<QSettings> &settings,
                                                const KPallexCore::FinishedCallback &finished)
{
    return QSharedPointer<KPallexReplyHandler>(
        new KPallexReply(item, networkManager, config, settings, finished));
}

} // namespace

KPallexCore::KPallexCore(const QWeakPointer<KPallexConfig> &config,
                         const QWeakPointer<QSettings> &settings, int pollSeconds, QObject *parent)
    : QObject(parent), m_config(config), m_settings(settings), m_timerSecs(pollSeconds),
      m_messageGenerator(std::make_unique<KPallexMessageGenerator>()), m_replyFactory(createReply),
      m_networkLoader(&KPallexCore::loadNetworkManager)
{
    qRegisterMetaType<INetworkReply *>("INetworkReply*");
}

KPallexCore::~KPallexCore()
{
    if (m_pollTimer)
        m_pollTimer->stop();
    m_messageGenerator.reset();
    m_settings.clear();
    m_config.clear();
    // Releasing the add-on before the replies go means no callback can reach a dying reply.
    m_networkManager.reset();
    delete m_pollTimer;
    m_pollTimer = nullptr;
    QMap<qint64, QSharedPointer<KPallexReplyHandler>> replies;
    {
        kplatform::OrderedMutexLocker locker(&m_repliesMutex);
        replies.swap(m_replies);
    }
}

bool KPallexCore::event(QEvent *event)
{
    kplatform::takeOver(this);
    return QObject::event(event);
}

void KPallexCore::setReplyFactory(const ReplyFactory &factory)
{
    m_replyFactory = factory;
}

void KPallexCore::setNetworkLoader(const NetworkLoader &loader)
{
    m_networkLoader = loader;
}

INetworkManager *KPallexCore::loadNetworkManager()
{
    void *module = tolk::loadPluginModule(networkAddonName(), QString());
    if (!module) {
        const QString path = tolk::dirs::frameworks(QString(), nullptr) + QLatin1Char('/') +
                             tolk::dirs::getLibRelativePath(networkAddonName(), QString());
        if (!QFileInfo::exists(path))
            return nullptr;
        module = kplatform::loadLibrary(QFile::encodeName(path).toStdString());
        if (!module)
            return nullptr;
    }
    // The add-on stays loaded for the life of the process: its code may run until the last
    // callback of the worker.
    const auto entry = reinterpret_cast<CreateNetworkManagerFunction>(
        kplatform::resolveSymbol(module, kCreateNetworkManagerEntry));
    if (!entry)
        return nullptr;
    INetworkManager *manager = nullptr;
    entry(QString(), QString(), QString(), QString(), &manager);
    return manager;
}

void KPallexCore::initNetwork()
{
    if (m_networkInited)
        return;
    m_networkInited = true;
    if (!m_networkManager && m_networkLoader) {
        if (INetworkManager *manager = m_networkLoader())
            m_networkManager.reset(manager, [](INetworkManager *m) { m->release(); });
    }
    if (!m_networkManager) {
        logInfo(QStringLiteral("KPallexCore::initNetwork"),
                QStringLiteral("network component not available"));
        return;
    }
    m_networkManager->setReadyReadCallback(
        this, [this](INetworkReply *reply) { onNetworkReadyRead(reply); });
    m_networkManager->setFinishedCallback(
        this, [this](INetworkReply *reply) { onNetworkFinished(reply); });
    m_networkManager->setProductKey(KPallexUtils::productKey());
    m_networkManager->setModuleVersion(KPallexUtils::moduleVersion());
    logInfo(QStringLiteral("KPallexCore::initNetwork"), QStringLiteral("network component loaded"));
}

void KPallexCore::addRequestOnThread(const KPallexItem &item)
{
    initNetwork();
    // A malformed project list may register id 0: such an item is never given a reply.
    if (!item.isValid())
        return;
    {
        kplatform::OrderedMutexLocker locker(&m_repliesMutex);
        if (m_replies.contains(item.id()))
            return;
    }
    QSharedPointer<KPallexReplyHandler> reply;
    if (m_replyFactory) {
        reply = m_replyFactory(
            item, m_networkManager.toWeakRef(), m_config, m_settings,
            [this](qint64 projectId, bool hasData) { onFinished(projectId, hasData); });
    }
    if (reply) {
        connect(reply.data(), &KPallexReplyHandler::projectCacheLoaded, this,
                &KPallexCore::projectCacheLoaded);
    }
    logInfo(item.id(), QStringLiteral("KPallexCore::addRequestOnThread"),
            reply ? QStringLiteral("reply created") : QStringLiteral("project held without reply"));
    kplatform::OrderedMutexLocker locker(&m_repliesMutex);
    m_replies.insert(item.id(), reply);
}

QSharedPointer<KPallexReplyHandler> KPallexCore::replyOf(qint64 projectId)
{
    kplatform::OrderedMutexLocker locker(&m_repliesMutex);
    return m_replies.value(projectId);
}

KPallexReplyHandler *KPallexCore::findReply(qint64 projectId)
{
    return replyOf(projectId).data();
}

void KPallexCore::startRequestOnThread(qint64 projectId)
{
    if (const auto reply = replyOf(projectId))
        reply->start();
}

void KPallexCore::addWatchOnThread(qint64 projectId, qint64 moduleId,
                                   const QPointer<QObject> &receiver, const QString &slot)
{
    if (receiver.isNull())
        return;
    if (const auto reply = replyOf(projectId))
        reply->addWatch(moduleId, receiver, slot);
}

void KPallexCore::removeWatchOnThread(qint64 projectId, qint64 moduleId,
                                      const QPointer<QObject> &receiver, const QString &slot)
{
    if (const auto reply = replyOf(projectId))
        reply->removeWatch(moduleId, receiver, slot);
}

void KPallexCore::initFiltersOnThread(qint64 projectId, const QVariantMap &filters)
{
    // Names only: the values identify the device and the user.
    logInfo(projectId, QStringLiteral("KPallexCore::initFiltersOnThread"),
            QStringLiteral("%1 filters: %2")
                .arg(filters.size())
                .arg(QStringList(filters.keys()).join(QStringLiteral(", "))));
    if (const auto reply = replyOf(projectId))
        reply->initFilters(filters);
}

void KPallexCore::addFilterOnThread(qint64 projectId, const QString &key, const QVariant &value)
{
    logInfo(projectId, QStringLiteral("KPallexCore::addFilterOnThread"),
            QStringLiteral("add filter key is %1, value is %2").arg(key, value.toString()));
    if (const auto reply = replyOf(projectId))
        reply->addFilter(key, value);
}

void KPallexCore::removeFilterOnThread(qint64 projectId, const QString &key)
{
    logInfo(projectId, QStringLiteral("KPallexCore::removeFilterOnThread"),
            QStringLiteral("key is %1").arg(key));
    if (const auto reply = replyOf(projectId))
        reply->removeFilter(key);
}

void KPallexCore::onAccountChangedRequestOnThread(qint64 projectId)
{
    if (const auto reply = replyOf(projectId))
        reply->handleAccountChangedRequest();
}

void KPallexCore::onFinished(qint64 projectId, bool hasData)
{
    if (hasData) {
        emit initFinished(projectId);
        logInfo(projectId, QStringLiteral("KPallexCore::onFinished"),
                QStringLiteral("signal initFinished sent"));
    }
    if (!m_pollTimer) {
        m_pollTimer = new QTimer;
        connect(m_pollTimer, SIGNAL(timeout()), this, SLOT(onTimer()));
        m_pollTimer->start(pollIntervalMs(m_timerSecs));
    }
}

void KPallexCore::onTimer()
{
    QList<QSharedPointer<KPallexReplyHandler>> replies;
    {
        kplatform::OrderedMutexLocker locker(&m_repliesMutex);
        replies = m_replies.values();
    }
    for (const auto &reply : qAsConst(replies)) {
        if (reply)
            reply->notifyAll();
    }
}

KPallexReplyHandler *KPallexCore::routeOf(INetworkReply *reply)
{
    if (!reply || !reply->request())
        return nullptr;
    const QVariantMap properties = reply->request()->properties();
    const auto it = properties.constFind(QStringLiteral("projectId"));
    if (it == properties.constEnd())
        return nullptr;
    // Only real projects: an id of 0 belongs to no project, whatever the map holds under it.
    const qint64 projectId = it->toLongLong();
    return projectId > 0 ? findReply(projectId) : nullptr;
}

void KPallexCore::onNetworkFinished(INetworkReply *reply)
{
    if (KPallexReplyHandler *handler = routeOf(reply))
        handler->onNetworkFinished(reply);
}

void KPallexCore::onNetworkReadyRead(INetworkReply *reply)
{
    if (KPallexReplyHandler *handler = routeOf(reply))
        handler->onNetworkReadyRead(reply);
}

QSharedPointer<PushMessage> KPallexCore::parseMessage(const RawMessage &message,
                                                      MessageError *error)
{
    return m_messageGenerator->generate(message, error);
}

void KPallexCore::onMessageReceived(const RawMessage &message)
{
    logInfo(QStringLiteral("message recevied"), QString());
    MessageError error;
    const QSharedPointer<PushMessage> parsed = parseMessage(message, &error);
    switch (error.code()) {
    case MessageError::Code::NoError:
        if (parsed && parsed->category() == PushMessage::Category::ForcedUpdate)
            processForcedUpdateMessage(parsed);
        break;
    case MessageError::Code::MsgDuplicated:
        logInfo(QStringLiteral("KPallexCore::onMessageReceived"),
                QStringLiteral("duplicate message"));
        break;
    default:
        reportMessageError(error);
        break;
    }
}

void KPallexCore::onMessageListReceived(const KPallexMessageList &messages)
{
    logInfo(QStringLiteral("KPallexCore::onMessageListReceived"),
            QStringLiteral("size of msg list is %1").arg(messages.size()));
    QMap<qint64, QSharedPointer<PushMessage>> latest;
    for (const auto &entry : messages) {
        MessageError error;
        const QSharedPointer<PushMessage> parsed =
            parseMessage({entry.first, entry.second}, &error);
        if (!parsed || error.code() != MessageError::Code::NoError) {
            if (error.code() != MessageError::Code::MsgDuplicated)
                reportMessageError(error);
            continue;
        }
        if (parsed->category() == PushMessage::Category::ForcedUpdate)
            updateForcedUpdateMsgList(parsed, latest);
    }
    for (const auto &message : qAsConst(latest)) {
        if (message->category() == PushMessage::Category::ForcedUpdate)
            processForcedUpdateMessage(message);
    }
}

void KPallexCore::processForcedUpdateMessage(const QSharedPointer<PushMessage> &message)
{
    if (!message)
        return;
    logInfo(QStringLiteral("processForcedUpdateMessage"), QString());
    const auto *update = qobject_cast<const ForcedUpdateMessage *>(message.data());
    if (!update)
        return;
    const auto reply = replyOf(update->projectId());
    if (!reply)
        return;
    // The reply gets a message of its own, so that nothing it keeps is shared with the parser.
    reply->receiveMessage(QSharedPointer<ForcedUpdateMessage>::create(
        static_cast<int>(update->category()), update->projectId(), update->configVersion()));
}

void KPallexCore::reportMessageError(const MessageError &error)
{
    reportMsgErrorEvent({error.projectId(), PushMessage::categoryName(error.category()),
                         MessageError::codeName(error.code()), error.text()});
}

QSharedPointer<KPallexData> KPallexCore::getData(qint64 projectId, qint64 id)
{
    const auto reply = replyOf(projectId);
    return reply ? reply->getData(id) : QSharedPointer<KPallexData>();
}

QSharedPointer<KPallexDataEx> KPallexCore::getDataEx(qint64 projectId, qint64 id)
{
    const auto reply = replyOf(projectId);
    return reply ? reply->getDataEx(id) : QSharedPointer<KPallexDataEx>();
}

QString KPallexCore::getTranslation(qint64 projectId, const QString &key,
                                    const QString &defaultText)
{
    const auto reply = replyOf(projectId);
    return reply ? reply->getTranslation(key, defaultText) : defaultText;
}

QVariantMap KPallexCore::getTranslations(qint64 projectId, const QString &key)
{
    const auto reply = replyOf(projectId);
    return reply ? reply->getTranslations(key) : QVariantMap();
}
