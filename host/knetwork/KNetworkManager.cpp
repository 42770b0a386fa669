/*
 * Owns the requests, keeps the module's callbacks and creates the engine on the first accepted
 * send(). m_mutex guards the fields, while the recursive m_callbackGate is held for the length of
 * a callback; where both are needed the gate is taken first. release() ends the manager either at
 * once or through the engine on its own thread.
 */
#include "KNetworkManager.h"

#include "KNetworkEngine.h"
#include "KNetworkReply.h"
#include "KNetworkRequest.h"

#include <platform/HappensBefore.h>

#include <QThread>

KNetworkManager::KNetworkManager() = default;

KNetworkManager::~KNetworkManager()
{
    delete m_engine;
}

void KNetworkManager::setProductKey(const QString &productKey)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_productKey = productKey;
}

void KNetworkManager::setModuleVersion(const QString &version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_moduleVersion = version;
}

void KNetworkManager::setReadyReadCallback(QObject *context, const Callback &callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both setters write the same context, so the later call decides it for both callbacks.
    m_context = context;
    m_readyRead = callback;
}

void KNetworkManager::setFinishedCallback(QObject *context, const Callback &callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_context = context;
    m_finished = callback;
}

INetworkRequest *KNetworkManager::createRequest(const QString &name)
{
    auto request = std::make_unique<KNetworkRequest>(name);
    // The raw pointer is both the caller's handle and the map key; the manager keeps ownership,
    // and the handle dies in retireRequest().
    INetworkRequest *handle = request.get();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.emplace(handle, std::move(request));
    return handle;
}

void KNetworkManager::send(INetworkRequest *handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_requests.find(handle);
    // Only our own requests, each once; without a context there is no thread to answer on.
    if (m_released || it == m_requests.end() || m_inFlight.count(handle) || !m_context)
        return;
    // The engine is created here and then pushed to the context's thread, since moveToThread()
    // must be called from the thread an object lives on. A context set later does not move it.
    if (!m_engine) {
        m_engine = new KNetworkEngine(this);
        if (m_context->thread() != QThread::currentThread())
            m_engine->moveToThread(m_context->thread());
    }
    m_inFlight.insert(handle);
    KNetworkRequest *request = it->second.get();
    KNetworkEngine *engine = m_engine;
    // Queued even on the engine's own thread: callbacks never come from inside send().
    QMetaObject::invokeMethod(
        engine, kplatform::handedOver(engine, [engine, request] { engine->start(request); }),
        Qt::QueuedConnection);
}

void KNetworkManager::release()
{
    KNetworkEngine *engine = nullptr;
    {
        // Waits for a callback running on another thread. The gate is recursive, so a callback may
        // itself call release().
        std::lock_guard<std::recursive_mutex> gate(m_callbackGate);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_readyRead = nullptr;
        m_finished = nullptr;
        engine = m_engine;
    }
    // On the engine's thread it can go unless a callback is on the stack; from another thread only
    // if the engine's thread has finished. The locks are already released here, as they are
    // members of the object being deleted.
    const bool deleteNow =
        !engine || (engine->thread() == QThread::currentThread() ? !engine->isDelivering()
                                                                 : engine->thread()->isFinished());
    if (deleteNow) {
        delete this;
        return;
    }
    // The engine's objects must go on their own thread, after the callback that is running;
    // the engine takes the manager with it.
    engine->retire();
}

void KNetworkManager::engineRetired()
{
    // The engine is already being destroyed; without this the manager's destructor would delete it
    // again.
    m_engine = nullptr;
    delete this;
}

bool KNetworkManager::isReleased() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_released;
}

QByteArray KNetworkManager::userAgent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_productKey.isEmpty())
        return QByteArray();
    // Key "abc" with version "1.2" gives "abc/1.2"; without a key the version is not sent either.
    QString agent = m_productKey;
    if (!m_moduleVersion.isEmpty())
        agent += QLatin1Char('/') + m_moduleVersion;
    return agent.toUtf8();
}

void KNetworkManager::invoke(Callback KNetworkManager::*which, KNetworkReply *reply)
{
    std::lock_guard<std::recursive_mutex> gate(m_callbackGate);
    Callback callback;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_released || !m_context)
            return;
        // Copied under the lock and called after m_mutex is freed, so the callback may call
        // createRequest() or send() without deadlock.
        callback = this->*which;
    }
    if (callback)
        callback(reply);
}

void KNetworkManager::invokeReadyRead(KNetworkReply *reply)
{
    invoke(&KNetworkManager::m_readyRead, reply);
}

void KNetworkManager::invokeFinished(KNetworkReply *reply)
{
    invoke(&KNetworkManager::m_finished, reply);
}

void KNetworkManager::retireRequest(KNetworkRequest *request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inFlight.erase(request);
    // Destroys the request, so its address leaves m_inFlight first; a new request at the same
    // address could otherwise not be sent.
    m_requests.erase(request);
}
