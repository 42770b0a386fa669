#pragma once
// One HTTP request of the host's network add-on. The add-on owns every request it hands out:
// the module fills it in and sends it, but never frees it.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class INetworkRequest
{
public:
    // The operation codes the module uses; they match QNetworkAccessManager::Operation.
    enum Operation
    {
        Get = 2,
        Post = 4
    };

    virtual void setOperation(int operation) = 0;
    virtual void setUrl(const QUrl &url) = 0;
    virtual QUrl url() const = 0;
    virtual void setHeaders(const QVariantMap &headers) = 0;
    // Each value is sent as its text.
    virtual void setQuery(const QVariantMap &query) = 0;
    virtual void setBody(const QByteArray &body, const QString &contentType) = 0;
    virtual void setName(const QString &name) = 0;
    // Carried with the request and handed back unchanged with its reply.
    virtual void setProperties(const QVariantMap &properties) = 0;
    virtual QVariantMap properties() const = 0;

protected:
    ~INetworkRequest() = default;
};
