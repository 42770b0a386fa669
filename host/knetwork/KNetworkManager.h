#pragma once
// The add-on's manager. The module may call it from its worker thread; the exchanges run on the
// thread of the callbacks' context object (KNetworkEngine).
#include "INetworkManager.h"

#include <QPointer>
#include <QString>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

class KNetworkEngine;
class KNetworkReply;
class KNetworkRequest;

class KNetworkManager final : public INetworkManager
{
public:
    KNetworkManager();

    void setProductKey(const QString &productKey) override;
    void setModuleVersion(const QString &version) override;
    void setReadyReadCallback(QObject *context, const Callback &callback) override;
    void setFinishedCallback(QObject *context, const Callback &callback) override;
    INetworkRequest *createRequest(const QString &name) override;
    void send(INetworkRequest *request) override;
    void release() override;

    // Engine side, on the engine's thread.
    bool isReleased() const;
    QByteArray userAgent() const;
    void invokeReadyRead(KNetworkReply *reply);
    void invokeFinished(KNetworkReply *reply);
    void retireRequest(KNetworkRequest *request);
    // Called by a retired engine as it goes, after release().
    void engineRetired();

private:
    ~KNetworkManager();
    void invoke(Callback KNetworkManager::*which, KNetworkReply *reply);

    // Lock order: m_callbackGate, then m_mutex. The gate is held while a callback runs, so that
    // release() from another thread returns only once no callback is running or can start.
    std::recursive_mutex m_callbackGate;
    mutable std::mutex m_mutex;
    QString m_productKey;
    QString m_moduleVersion;
    QPointer<QObject> m_context;
    Callback m_readyRead;
    Callback m_finished;
    std::unordered_map<INetworkRequest *, std::unique_ptr<KNetworkRequest>> m_requests;
    std::unordered_set<INetworkRequest *> m_inFlight;
    KNetworkEngine *m_engine = nullptr;
    bool m_released = false;
};
