#pragma once
// The host's network add-on as the module sees it. The add-on's library exports
// "createNetworkManager" (CreateNetworkManagerFunction); the manager it delivers lives until
// release(), after which no callback comes.
#include <QString>
#include <functional>

class INetworkReply;
class INetworkRequest;
class QObject;

class INetworkManager
{
public:
    using Callback = std::function<void(INetworkReply *)>;

    virtual void setProductKey(const QString &productKey) = 0;
    virtual void setModuleVersion(const QString &version) = 0;
    // Both callbacks run on the thread of the context object, through its event loop; every
    // body byte reaches the ready-read callback before the finished callback, which comes once
    // per reply.
    virtual void setReadyReadCallback(QObject *context, const Callback &callback) = 0;
    virtual void setFinishedCallback(QObject *context, const Callback &callback) = 0;
    virtual INetworkRequest *createRequest(const QString &name) = 0;
    // Starts the request later, from the event loop: no callback comes from inside send().
    virtual void send(INetworkRequest *request) = 0;
    // Frees the manager with every request and reply it still holds.
    virtual void release() = 0;

protected:
    ~INetworkManager() = default;
};

// The add-on's entry; the four texts are reserved and passed empty.
using CreateNetworkManagerFunction = void (*)(const QString &, const QString &, const QString &,
                                              const QString &, INetworkManager **manager);
inline constexpr char kCreateNetworkManagerEntry[] = "createNetworkManager";
