#pragma once
// One exchange in flight: wraps the QNetworkReply, decodes the body as it arrives and tells the
// engine when decoded bytes are ready and when the exchange is over. Lives on the engine's thread.
#include "ContentDecoder.h"
#include "INetworkReply.h"

#include <QElapsedTimer>
#include <QObject>
#include <memory>

class KNetworkEngine;
class KNetworkRequest;
class QNetworkReply;

class KNetworkReply final : public QObject, public INetworkReply
{
    Q_OBJECT
public:
    // `reply` is null for a request that could not be started; it then fails with `error`.
    KNetworkReply(KNetworkEngine *engine, KNetworkRequest *request, QNetworkReply *reply,
                  int error = 0);
    ~KNetworkReply() override;

    QVariantMap headers() const override { return m_headers; }
    int error() const override { return m_error; }
    int statusCode() const override { return m_statusCode; }
    QByteArray readAll() override;
    INetworkRequest *request() const override;
    qint64 elapsed() const override { return m_elapsedMs; }
    QHostAddress peerAddress() const override { return m_peerAddress; }

    KNetworkRequest *networkRequest() const { return m_request; }
    bool hasPendingBytes() const { return !m_buffer.isEmpty(); }
    // Ends the exchange now, for a request that never reached the network.
    void failNow();
    // Stops the transfer without any further callback.
    void abandon();

private:
    void onMetaDataChanged();
    void onReadyRead();
    void onFinished();
    void lookUpPeer(const QString &host);
    // Takes what the socket has; false once the body could not be decoded.
    bool pull();

    KNetworkEngine *m_engine;
    KNetworkRequest *m_request;
    QNetworkReply *m_reply;
    std::unique_ptr<ContentDecoder> m_decoder;
    QElapsedTimer m_timer;
    QByteArray m_buffer;
    QVariantMap m_headers;
    QHostAddress m_peerAddress;
    int m_error;
    int m_statusCode = 0;
    qint64 m_elapsedMs = 0;
    bool m_decodeFailed = false;
};
