#pragma once
// A network component that keeps every request it is given and answers none by itself: a test
// reads what was sent and hands the requester the answer it wants, when it wants.
#include "exchange/network/INetworkManager.h"
#include "exchange/network/INetworkReply.h"
#include "exchange/network/INetworkRequest.h"

#include <QHostAddress>

#include <utility>

#include <memory>
#include <vector>

namespace kpallex::test {

class FakeNetworkRequest final : public INetworkRequest
{
public:
    void setOperation(int value) override { operation = value; }
    void setUrl(const QUrl &value) override { address = value; }
    QUrl url() const override { return address; }
    void setHeaders(const QVariantMap &value) override { headers = value; }
    void setQuery(const QVariantMap &value) override { query = value; }
    void setBody(const QByteArray &value, const QString &type) override
    {
        body = value;
        contentType = type;
    }
    void setName(const QString &value) override { name = value; }
    void setProperties(const QVariantMap &value) override { props = value; }
    QVariantMap properties() const override { return props; }

    int operation = 0;
    QUrl address;
    QVariantMap headers;
    QVariantMap query;
    QByteArray body;
    QString contentType;
    QString name;
    QVariantMap props;
};

class FakeNetworkReply final : public INetworkReply
{
public:
    explicit FakeNetworkReply(INetworkRequest *request) : m_request(request) {}

    QVariantMap headers() const override { return responseHeaders; }
    int error() const override { return networkError; }
    int statusCode() const override { return status; }
    QByteArray readAll() override { return std::exchange(body, QByteArray()); }
    INetworkRequest *request() const override { return m_request; }
    qint64 elapsed() const override { return elapsedMs; }
    QHostAddress peerAddress() const override { return QHostAddress::LocalHost; }

    QVariantMap responseHeaders;
    int networkError = 0;
    int status = 200;
    QByteArray body;
    qint64 elapsedMs = 7;

private:
    INetworkRequest *m_request;
};

class FakeNetworkManager final : public INetworkManager
{
public:
    ~FakeNetworkManager() = default;

    void setProductKey(const QString &) override {}
    void setModuleVersion(const QString &) override {}
    void setReadyReadCallback(QObject *, const Callback &) override {}
    void setFinishedCallback(QObject *, const Callback &) override {}
    INetworkRequest *createRequest(const QString &) override
    {
        if (refusesRequests)
            return nullptr;
        created.push_back(std::make_unique<FakeNetworkRequest>());
        return created.back().get();
    }
    void send(INetworkRequest *request) override
    {
        sent.push_back(static_cast<FakeNetworkRequest *>(request));
    }
    void release() override {}

    FakeNetworkRequest *last() const { return sent.empty() ? nullptr : sent.back(); }

    std::vector<std::unique_ptr<FakeNetworkRequest>> created;
    std::vector<FakeNetworkRequest *> sent;
    // A component that cannot make a request (createRequest gives null).
    bool refusesRequests = false;
};

} // namespace kpallex::test
