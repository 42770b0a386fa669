#include "KNetworkReply.h"

#include "KNetworkEngine.h"
#include "KNetworkRequest.h"

#include <QHostInfo>
#include <QNetworkReply>

namespace {

// Qt reports an HTTP status it does not like as an error of its own; the module wants those
// as answers (error 0 with the status) and only failures of the exchange itself as errors.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

} // namespace

KNetworkReply::KNetworkReply(KNetworkEngine *engine, KNetworkRequest *request, QNetworkReply *reply,
                             int error)
    : QObject(engine), m_engine(engine), m_request(request), m_reply(reply), m_error(error)
{
    m_timer.start();
    if (!m_reply)
        return;
    m_reply->setParent(this);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &KNetworkReply::onMetaDataChanged);
    connect(m_reply, &QNetworkReply::readyRead, this, &KNetworkReply::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &KNetworkReply::onFinished);
    lookUpPeer(m_reply->url().host());
}

KNetworkReply::~KNetworkReply()
{
    abandon();
}

void KNetworkReply::abandon()
{
    if (!m_reply)
        return;
    m_reply->disconnect(this);
    m_reply->abort();
}

QByteArray KNetworkReply::readAll()
{
    return std::exchange(m_buffer, QByteArray());
}

INetworkRequest *KNetworkReply::request() const
{
    return m_request;
}

void KNetworkReply::lookUpPeer(const QString &host)
{
    if (m_peerAddress.setAddress(host))
        return;
    // Qt keeps the connected address to itself; the host's address is the closest we can give.
    QHostInfo::lookupHost(host, this, [this](const QHostInfo &info) {
        if (!info.addresses().isEmpty())
            m_peerAddress = info.addresses().constFirst();
    });
}

void KNetworkReply::onMetaDataChanged()
{
    if (!m_decoder) {
        m_decoder = std::make_unique<ContentDecoder>(
            ContentDecoder::fromHeader(m_reply->rawHeader("Content-Encoding")));
    }
}

bool KNetworkReply::pull()
{
    if (m_decodeFailed)
        return false;
    onMetaDataChanged();
    if (!m_decoder->decode(m_reply->readAll(), &m_buffer)) {
        m_decodeFailed = true;
        m_buffer.clear();
    }
    return !m_decodeFailed;
}

void KNetworkReply::onReadyRead()
{
    if (!pull()) {
        m_reply->abort();
        return;
    }
    if (!m_buffer.isEmpty())
        m_engine->deliverReadyRead(this);
}

void KNetworkReply::onFinished()
{
    m_elapsedMs = m_timer.elapsed();
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_statusCode = status.toInt();
    for (const auto &pair : m_reply->rawHeaderPairs()) {
        const QString name = QString::fromLatin1(pair.first);
        const QString value = QString::fromUtf8(pair.second);
        const auto it = m_headers.find(name);
        if (it == m_headers.end())
            m_headers.insert(name, value);
        else
            *it = it->toString() + QStringLiteral(", ") + value;
    }

    const QNetworkReply::NetworkError error = m_reply->error();
    const bool answered = status.isValid() && isHttpStatusError(error);
    // A body that cannot be decoded, or whose compressed stream stops short, is no answer.
    const bool decoded = pull() && m_decoder->isComplete();
    if (m_decodeFailed || (answered && !decoded))
        m_error = QNetworkReply::ProtocolFailure;
    else if (!answered)
        m_error = error != QNetworkReply::NoError ? error : QNetworkReply::UnknownNetworkError;
    else
        m_error = 0;
    m_reply->disconnect(this);

    if (m_error == 0 && !m_buffer.isEmpty())
        m_engine->deliverReadyRead(this);
    m_engine->deliverFinished(this);
}

void KNetworkReply::failNow()
{
    m_elapsedMs = m_timer.elapsed();
    m_engine->deliverFinished(this);
}
