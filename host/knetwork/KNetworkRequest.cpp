#include "KNetworkRequest.h"

#include "NetworkTransferTimeout.h"

namespace {

bool hasHeader(const QVariantMap &headers, const QString &name)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

void KNetworkRequest::setBody(const QByteArray &body, const QString &contentType)
{
    m_body = body;
    m_contentType = contentType;
}

QUrl KNetworkRequest::fullUrl() const
{
    if (m_query.isEmpty())
        return m_url;
    // Encoded by hand: QUrlQuery leaves '+' and '=' alone, which servers read as other things.
    QByteArray query = m_url.query(QUrl::FullyEncoded).toLatin1();
    for (auto it = m_query.cbegin(); it != m_query.cend(); ++it) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(it.key()) + '=' +
                 QUrl::toPercentEncoding(it.value().toString());
    }
    QUrl url = m_url;
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QNetworkRequest KNetworkRequest::toNetworkRequest(const QByteArray &userAgent) const
{
    QNetworkRequest request(fullUrl());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Transfers that make no progress fail instead of holding the project's cycle for ever. Qt
    // keeps the time with a coarse timer, which may fire up to 5% early: a stall ends after
    // about the configured time, never before 95% of it.
    request.setTransferTimeout(networkTransferTimeoutMs());
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it)
        request.setRawHeader(it.key().toLatin1(), it.value().toString().toUtf8());
    // Asking for the codings ourselves keeps Qt from decoding, so that every body is decoded the
    // same way, whether or not the module asked for compression.
    if (!hasHeader(m_headers, QStringLiteral("Accept-Encoding")))
        request.setRawHeader("Accept-Encoding", "gzip, deflate");
    if (!userAgent.isEmpty() && !hasHeader(m_headers, QStringLiteral("User-Agent")))
        request.setRawHeader("User-Agent", userAgent);
    if (m_operation == Post && !hasHeader(m_headers, QStringLiteral("Content-Type"))) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          m_contentType.isEmpty() ? QStringLiteral("application/octet-stream")
                                                  : m_contentType);
    }
    return request;
}
