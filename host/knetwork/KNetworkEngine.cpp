/*
 * Runs requests on the thread the engine lives on and passes their events to the manager. start()
 * turns a request into a network call wrapped in a KNetworkReply, or into a reply that fails at
 * once. After the finished callback the request and then the reply are let go. An engine that was
 * retired ends by having the manager delete itself.
 */
#include "KNetworkEngine.h"

#include "KNetworkManager.h"
#include "KNetworkReply.h"
#include "KNetworkRequest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

KNetworkEngine::KNetworkEngine(KNetworkManager *manager) : m_manager(manager) {}

KNetworkEngine::~KNetworkEngine()
{
    // The exchanges go before the access manager that runs them.
    qDeleteAll(findChildren<KNetworkReply *>(QString(), Qt::FindDirectChildrenOnly));
    delete m_access;
    // Must stay last: engineRetired() deletes the manager, so m_manager is dangling afterwards.
    if (m_retired)
        m_manager->engineRetired();
}

void KNetworkEngine::retire()
{
    // Set before deleteLater(), because the destructor reads it to decide whether the manager goes
    // too.
    m_retired = true;
    deleteLater();
}

void KNetworkEngine::start(KNetworkRequest *request)
{
    // start() is queued, so the manager may have been released in the meantime.
    if (m_manager->isReleased())
        return;
    const QUrl url = request->fullUrl();
    if (!url.isValid() || !isWebScheme(url)) {
        (new KNetworkReply(this, request, nullptr, QNetworkReply::ProtocolUnknownError))->failNow();
        return;
    }
    if (!m_access)
        m_access = new QNetworkAccessManager;
    const QNetworkRequest networkRequest = request->toNetworkRequest(m_manager->userAgent());
    QNetworkReply *reply = nullptr;
    switch (request->operation()) {
    case QNetworkAccessManager::HeadOperation:
        reply = m_access->head(networkRequest);
        break;
    case QNetworkAccessManager::GetOperation:
        reply = m_access->get(networkRequest);
        break;
    case QNetworkAccessManager::PutOperation:
        reply = m_access->put(networkRequest, request->body());
        break;
    case QNetworkAccessManager::PostOperation:
        reply = m_access->post(networkRequest, request->body());
        break;
    case QNetworkAccessManager::DeleteOperation:
        reply = m_access->deleteResource(networkRequest);
        break;
    default:
        (new KNetworkReply(this, request, nullptr, QNetworkReply::ProtocolInvalidOperationError))
            ->failNow();
        return;
    }
    new KNetworkReply(this, request, reply);
}

void KNetworkEngine::deliverReadyRead(KNetworkReply *reply)
{
    // A depth rather than a flag, so that a nested delivery does not clear the mark of the outer
    // one. release() reads it to avoid deleting the engine under a running callback.
    ++m_deliveryDepth;
    m_manager->invokeReadyRead(reply);
    --m_deliveryDepth;
}

void KNetworkEngine::deliverFinished(KNetworkReply *reply)
{
    ++m_deliveryDepth;
    m_manager->invokeFinished(reply);
    // This destroys the request, so the reply must not use it from here on; the reply itself lasts
    // until the event loop runs again.
    --m_deliveryDepth;
    // The reply and its request are the add-on's: they go once the module has seen the end.
    m_manager->retireRequest(reply->networkRequest());
    reply->deleteLater();
}
