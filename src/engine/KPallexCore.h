#pragma once
// The object on the worker thread. It owns one reply per project, the host's network component,
// the poll timer and the parser of pushed messages. The manager talks to it only through queued
// signals, except for the getters, which look a project's reply up from the host thread.
#include "KPallexManager.h"
#include "engine/KPallexItem.h"
#include "engine/KPallexReplyHandler.h"
#include "engine/RawMessage.h"
#include "exchange/network/INetworkReply.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QWeakPointer>

#include <functional>
#include <memory>

class INetworkManager;
class KPallexConfig;
class KPallexMessageGenerator;
class MessageError;
class PushMessage;
class QSettings;
class QTimer;

class KPallexCore : public QObject
{
    Q_OBJECT
public:
    using FinishedCallback = std::function<void(qint64 projectId, bool hasData)>;
    // Builds a project's reply from its item, the network manager (empty without one), the
    // configuration and settings, and the completion callback bound to this core.
    using ReplyFactory = std::function<QSharedPointer<KPallexReplyHandler>(
        const KPallexItem &item, const QWeakPointer<INetworkManager> &networkManager,
        const QWeakPointer<KPallexConfig> &config, const QWeakPointer<QSettings> &settings,
        const FinishedCallback &finished)>;
    // Delivers a network manager or null; by default the host's add-on (loadNetworkManager).
    using NetworkLoader = std::function<INetworkManager *()>;

    KPallexCore(const QWeakPointer<KPallexConfig> &config, const QWeakPointer<QSettings> &settings,
                int pollSeconds, QObject *parent = nullptr);
    ~KPallexCore() override;

    // Both are set before the core receives its first item.
    void setReplyFactory(const ReplyFactory &factory);
    void setNetworkLoader(const NetworkLoader &loader);

    // The host's network add-on: its module through the host runtime, else from the frameworks
    // folder; then its entry "createNetworkManager". Null when any step fails.
    static INetworkManager *loadNetworkManager();

    // Every queued call from the host thread comes through here: it takes over what the host
    // thread handed over to this core before posting it.
    bool event(QEvent *event) override;

    // The completion callback handed to every reply.
    void onFinished(qint64 projectId, bool hasData);
    // The raw reply of a project, or null; for the network routing on the worker.
    KPallexReplyHandler *findReply(qint64 projectId);
    // The repeating poll timer; null until the first completion callback.
    const QTimer *pollTimer() const { return m_pollTimer; }

    // Host-thread look-ups for the manager's getters. Each copies the reply out under the map
    // mutex and calls it after releasing the mutex.
    QSharedPointer<KPallexData> getData(qint64 projectId, qint64 id);
    QSharedPointer<KPallexDataEx> getDataEx(qint64 projectId, qint64 id);
    QString getTranslation(qint64 projectId, const QString &key, const QString &defaultText);
    QVariantMap getTranslations(qint64 projectId, const QString &key);

signals:
    void initFinished(qint64 projectId);
    void projectCacheLoaded(int projectId, bool hasData);

public slots:
    void onMessageReceived(const RawMessage &message);
    void onMessageListReceived(const KPallexMessageList &messages);
    void onAccountChangedRequestOnThread(qint64 projectId);

private slots:
    void onTimer();
    void addRequestOnThread(const KPallexItem &item);
    void startRequestOnThread(qint64 projectId);
    void addWatchOnThread(qint64 projectId, qint64 moduleId, const QPointer<QObject> &receiver,
                          const QString &slot);
    void removeWatchOnThread(qint64 projectId, qint64 moduleId, const QPointer<QObject> &receiver,
                             const QString &slot);
    void initFiltersOnThread(qint64 projectId, const QVariantMap &filters);
    void addFilterOnThread(qint64 projectId, const QString &key, const QVariant &value);
    void removeFilterOnThread(qint64 projectId, const QString &key);
    void onNetworkFinished(INetworkReply *reply);
    void onNetworkReadyRead(INetworkReply *reply);

protected:
    // A refused pushed message, reported once (repeats are not reported).
    virtual void reportMessageError(const MessageError &error);

private:
    void initNetwork();
    QSharedPointer<KPallexReplyHandler> replyOf(qint64 projectId);
    // The reply that a network callback belongs to, by its request's property "projectId".
    KPallexReplyHandler *routeOf(INetworkReply *reply);
    QSharedPointer<PushMessage> parseMessage(const RawMessage &message, MessageError *error);
    void processForcedUpdateMessage(const QSharedPointer<PushMessage> &message);

    // Written only on the worker (addRequestOnThread), read from the host thread by the getters.
    // The only lock of the core; never held while a reply is called. Lock order: the manager's
    // mutex, then this one, then a reply's own mutex.
    QMap<qint64, QSharedPointer<KPallexReplyHandler>> m_replies;
    mutable QMutex m_repliesMutex;
    QTimer *m_pollTimer = nullptr;
    QSharedPointer<INetworkManager> m_networkManager;
    QWeakPointer<KPallexConfig> m_config;
    QWeakPointer<QSettings> m_settings;
    qint64 m_timerSecs;
    bool m_networkInited = false;
    std::unique_ptr<KPallexMessageGenerator> m_messageGenerator;
    ReplyFactory m_replyFactory;
    NetworkLoader m_networkLoader;
};
