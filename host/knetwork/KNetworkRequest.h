#pragma once
// A request as the module fills it in; the add-on turns it into a QNetworkRequest when it starts.
#include "INetworkRequest.h"

#include <QNetworkRequest>

class KNetworkRequest final : public INetworkRequest
{
public:
    explicit KNetworkRequest(const QString &name) : m_name(name) {}
    ~KNetworkRequest() = default;

    void setOperation(int operation) override { m_operation = operation; }
    void setUrl(const QUrl &url) override { m_url = url; }
    QUrl url() const override { return m_url; }
    void setHeaders(const QVariantMap &headers) override { m_headers = headers; }
    void setQuery(const QVariantMap &query) override { m_query = query; }
    void setBody(const QByteArray &body, const QString &contentType) override;
    void setName(const QString &name) override { m_name = name; }
    void setProperties(const QVariantMap &properties) override { m_properties = properties; }
    QVariantMap properties() const override { return m_properties; }

    int operation() const { return m_operation; }
    const QByteArray &body() const { return m_body; }
    // The address with the query appended to whatever query it already had.
    QUrl fullUrl() const;
    // `userAgent` is used unless the module set its own.
    QNetworkRequest toNetworkRequest(const QByteArray &userAgent) const;

private:
    int m_operation = Get;
    QUrl m_url;
    QVariantMap m_headers;
    QVariantMap m_query;
    QByteArray m_body;
    QString m_contentType;
    QString m_name;
    QVariantMap m_properties;
};
