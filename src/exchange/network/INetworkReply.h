#pragma once
// The answer to one request, valid only inside the callback that hands it over. The add-on owns
// it and frees it after the finished callback.
#include <QByteArray>
#include <QHostAddress>
#include <QMetaType>
#include <QVariantMap>
#include <QtGlobal>

class INetworkRequest;

class INetworkReply
{
public:
    // Header name to value, as the server sent them (names keep their case).
    virtual QVariantMap headers() const = 0;
    // 0 when an HTTP answer arrived, whatever its status; anything else is a network failure.
    virtual int error() const = 0;
    virtual int statusCode() const = 0;
    // The decoded body bytes that arrived since the last call.
    virtual QByteArray readAll() = 0;
    virtual INetworkRequest *request() const = 0;
    // Milliseconds from the start of the exchange to its end.
    virtual qint64 elapsed() const = 0;
    virtual QHostAddress peerAddress() const = 0;

protected:
    ~INetworkReply() = default;
};

Q_DECLARE_METATYPE(INetworkReply *)
