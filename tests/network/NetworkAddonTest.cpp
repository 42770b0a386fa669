// The host's network add-on, loaded from the add-on folder as the module loads it, driven from a
// worker thread against a real HTTP server on loopback.
#include "INetworkManager.h"
#include "INetworkReply.h"
#include "INetworkRequest.h"
#include "LoopbackHttpServer.h"
#include "TestEnvironment.h"

#include <platform/HappensBefore.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <zlib.h>

namespace {

using namespace std::chrono_literals;

// What the callbacks saw of one exchange.
struct Exchange
{
    // Joined from the bytes of every callback, the finished one included.
    QByteArray body;
    int readyReadCalls = 0;
    int finishedCalls = 0;
    // The -1 values last until a finished callback overwrites them, so a status of 0 was really
    // reported by the reply.
    int error = -1;
    int status = -1;
    QVariantMap headers;
    QVariantMap properties;
    qint64 elapsed = -1;
    QHostAddress peer;
    bool allOnWorker = true;
    bool calledFromSend = false;
    // Set by any callback that arrives after a finished one, whether or not it brings bytes.
    bool bytesAfterFinished = false;
};

// Tests fill this by position, as in {INetworkRequest::Get, url}, so operation and url must stay
// the first two members in this order.
struct RequestSpec
{
    int operation = INetworkRequest::Get;
    QString url;
    QVariantMap headers;
    QVariantMap query;
    QByteArray body;
    QString contentType;
    QVariantMap properties;
};

// The manager is created on m_worker and its requests are sent from there, while the test body
// runs on the main thread. Work goes over through onWorker(), and results come back through
// m_exchange under m_mutex.
class NetworkAddon : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server comes first because a derived fixture also sets up its TLS trust in
        // startServer(), before the add-on is loaded and its manager created.
        ASSERT_TRUE(startServer(m_server));
        m_library.setFileName(kpallex::test::hostDir() + "/addons/knetwork/libknetwork.so");
        ASSERT_TRUE(m_library.load()) << m_library.errorString().toStdString();
        auto create = reinterpret_cast<CreateNetworkManagerFunction>(
            m_library.resolve(kCreateNetworkManagerEntry));
        ASSERT_NE(create, nullptr);

        m_worker.start();
        m_context = new QObject;
        // Moving the object to the worker makes it the target for queued calls: whatever is
        // invoked on it runs in that thread's event loop.
        m_context->moveToThread(&m_worker);
        onWorker([&] {
            create(QString(), QString(), QString(), QString(), &m_manager);
            m_manager->setReadyReadCallback(m_context,
                                            [this](INetworkReply *r) { record(r, false); });
            m_manager->setFinishedCallback(m_context,
                                           [this](INetworkReply *r) { record(r, true); });
            m_manager->setProductKey("kpallex");
            m_manager->setModuleVersion("6.0.0");
        });
        ASSERT_NE(m_manager, nullptr);
    }

    // The hook by which a derived fixture chooses how the server is started. Returning false ends
    // SetUp() at its first assertion.
    virtual bool startServer(LoopbackHttpServer &server) { return server.start(); }

    // Also runs after a SetUp() that stopped early, so both pointers may still be null. The
    // manager is released and the context deleted on the worker while its event loop still runs;
    // after quit() a blocking call to it would never return.
    void TearDown() override
    {
        if (m_context) {
            onWorker([&] {
                if (m_manager)
                    m_manager->release();
                delete m_context;
            });
        }
        m_worker.quit();
        m_worker.wait();
        m_server.stop();
    }

    // Returns only when the work has run, so callers may capture locals by reference. It must not
    // be called on the worker itself: a blocking queued call to the current thread deadlocks.
    void onWorker(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(m_context, kplatform::handedOver(this, work),
                                  Qt::BlockingQueuedConnection);
        kplatform::takeOver(this);
    }

    // Shared by both callbacks. It takes m_mutex because the test thread waits on and copies the
    // same exchange.
    void record(INetworkReply *reply, bool finished)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Exchange &e = m_exchange;
        // The flags accumulate: one callback on the wrong thread, or one made during send(), marks
        // the whole exchange.
        e.allOnWorker = e.allOnWorker && QThread::currentThread() == &m_worker;
        e.calledFromSend = e.calledFromSend || m_inSend;
        // Read on the finished callback too, so bytes that had no ready-read call of their own
        // still reach the body.
        const QByteArray bytes = reply->readAll();
        // Tested before finishedCalls goes up below, so the first finished callback does not count
        // as coming after itself.
        e.bytesAfterFinished = e.bytesAfterFinished || (e.finishedCalls > 0);
        e.body += bytes;
        if (!finished) {
            ++e.readyReadCalls;
        } else {
            ++e.finishedCalls;
            e.error = reply->error();
            e.status = reply->statusCode();
            e.headers = reply->headers();
            e.properties = reply->request()->properties();
            e.elapsed = reply->elapsed();
            e.peer = reply->peerAddress();
        }
        m_changed.notify_all();
    }

    void sendOnWorker(const RequestSpec &spec)
    {
        onWorker([&] {
            INetworkRequest *request = m_manager->createRequest(QString());
            request->setOperation(spec.operation);
            request->setUrl(QUrl(spec.url));
            request->setHeaders(spec.headers);
            request->setQuery(spec.query);
            request->setBody(spec.body, spec.contentType);
            request->setName(QStringLiteral("test"));
            request->setProperties(spec.properties);
            // Raised only for the length of send(). The worker is busy in this call meanwhile, so
            // a callback there that sees the flag was made from inside send() and not from the
            // event loop.
            m_inSend = true;
            m_manager->send(request);
            m_inSend = false;
        });
    }

    // Sends one request and returns a copy of what was recorded. If ten seconds pass without a
    // finished callback it returns all the same with finishedCalls at 0, which is why the tests
    // assert that count before they look at anything else.
    Exchange exchange(const RequestSpec &spec)
    {
        sendOnWorker(spec);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, 10s, [&] { return m_exchange.finishedCalls > 0; });
        // The lock has to go before the empty call below: a callback still queued ahead of that
        // call needs m_mutex in record(), and the worker would wait for it while this thread waits
        // for the worker.
        lock.unlock();
        // Anything that would come after the finished callback has its chance to show up.
        onWorker([] {});
        lock.lock();
        return m_exchange;
    }

    Exchange get(const QString &path)
    {
        return exchange({INetworkRequest::Get, m_server.url(path)});
    }

    // Takes m_mutex, which is not recursive, so the caller must not hold it.
    int callbackCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_exchange.readyReadCalls + m_exchange.finishedCalls;
    }

    static QJsonObject json(const QByteArray &body)
    {
        return QJsonDocument::fromJson(body).object();
    }

    LoopbackHttpServer m_server;
    QLibrary m_library;
    QThread m_worker;
    // Belongs to the worker thread once SetUp() has moved it, and is deleted there.
    QObject *m_context = nullptr;
    // Tests that release the manager themselves set this to null, so that TearDown() does not
    // release it a second time.
    INetworkManager *m_manager = nullptr;
    // Guards m_exchange. The tests that reset it between rounds do so without the lock, after
    // exchange() has let the worker run its queue down.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Exchange m_exchange;
    // Written on the worker only, around send().
    bool m_inSend = false;
};

// 8 characters repeated 400 times, 3200 bytes, which the decoded bodies must equal.
const QByteArray kCompressedText = QByteArray("kpallex ").repeated(400);

TEST_F(NetworkAddon, SendsGetWithHeadersAndQueryAsGiven)
{
    // The URL already has a query of its own, so the parameters below must be added to it and not
    // replace it.
    RequestSpec spec{INetworkRequest::Get, m_server.url("/echo?fixed=1")};
    spec.headers = {{"Client-Ver", "6.0.0"}, {"X-Ratelimit-Pass", 15}};
    // The number does not fit in 32 bits, and the text after it holds characters that mean
    // something in a query: unescaped, the & would begin a new parameter and the % a broken
    // escape.
    spec.query = {{"ver", qint64(5000000000)},
                  {"skv", "a+b &c=d/%"},
                  {"i18n_format", 1},
                  {"with_i18n", true}};
    const Exchange e = exchange(spec);

    ASSERT_EQ(e.finishedCalls, 1);
    EXPECT_EQ(e.error, 0);
    EXPECT_EQ(e.status, 200);
    const QJsonObject echo = json(e.body);
    EXPECT_EQ(echo["method"].toString(), "GET");
    EXPECT_EQ(echo["version"].toString(), "HTTP/1.1");
    const QJsonObject query = echo["query"].toObject();
    EXPECT_EQ(query["fixed"].toString(), "1");
    EXPECT_EQ(query["ver"].toString(), "5000000000");
    EXPECT_EQ(query["skv"].toString(), "a+b &c=d/%");
    EXPECT_EQ(query["i18n_format"].toString(), "1");
    EXPECT_EQ(query["with_i18n"].toString(), "true");
    const QJsonObject headers = echo["headers"].toObject();
    EXPECT_EQ(headers["client-ver"].toString(), "6.0.0");
    EXPECT_EQ(headers["x-ratelimit-pass"].toString(), "15");
    // Put together from the product key and module version that SetUp() gave the manager; the
    // request itself sets no such header.
    EXPECT_EQ(headers["user-agent"].toString(), "kpallex/6.0.0");
}

TEST_F(NetworkAddon, SendsPostBodyByteForByte)
{
    // Zero bytes at both ends and a CR LF inside show up handling as text, which would cut or
    // rewrite the body. With the 70000 letters it is 70007 bytes long.
    const QByteArray body = QByteArray::fromHex("00ff10200d0a00") + QByteArray(70000, 'x');
    struct Case
    {
        QString contentType;
        // Without a content type from the caller, the request goes out as
        // application/octet-stream.
        QString expected;
    } cases[] = {{"", "application/octet-stream"},
                 {"application/x-protobuf", "application/x-protobuf"}};
    for (const Case &c : cases) {
        // The counters add up over exchanges. Without the reset, the second round would find
        // finishedCalls already at 1 and stop waiting at once.
        m_exchange = Exchange();
        RequestSpec spec{INetworkRequest::Post, m_server.url("/echo")};
        spec.body = body;
        spec.contentType = c.contentType;
        spec.headers = {{"Accept-Encoding", "gzip, deflate"}};
        const Exchange e = exchange(spec);
        ASSERT_EQ(e.finishedCalls, 1);
        EXPECT_EQ(e.error, 0);
        const QJsonObject echo = json(e.body);
        EXPECT_EQ(echo["method"].toString(), "POST");
        // The server echoes the body as base64, since a JSON string cannot carry arbitrary bytes.
        EXPECT_EQ(QByteArray::fromBase64(echo["body"].toString().toLatin1()), body);
        EXPECT_EQ(echo["headers"].toObject()["content-type"].toString(), c.expected);
    }
}

TEST_F(NetworkAddon, DeliversHttpErrorStatusesAsAnswers)
{
    // An error status is still an answer: error stays 0 and the status, headers and body all
    // arrive. 302 is in the list because a redirect must be handed over as it is and not followed.
    for (int status : {404, 429, 503, 500, 401, 302}) {
        m_exchange = Exchange();
        const Exchange e = get(QStringLiteral("/status/%1").arg(status));
        ASSERT_EQ(e.finishedCalls, 1) << status;
        EXPECT_EQ(e.error, 0) << status;
        EXPECT_EQ(e.status, status);
        EXPECT_EQ(e.headers.value("Retry-After").toString(), "7");
        EXPECT_EQ(e.headers.value("X-Test-Header").toString(), "kept");
        EXPECT_EQ(e.body, QByteArray("status ") + QByteArray::number(status));
    }
}

TEST_F(NetworkAddon, ReportsRefusedConnectionAsNetworkError)
{
    const Exchange e = exchange(
        {INetworkRequest::Get, QStringLiteral("http://127.0.0.1:%1/").arg(closedLoopbackPort())});
    ASSERT_EQ(e.finishedCalls, 1);
    EXPECT_NE(e.error, 0);
    // 0 and not the initial -1: the reply was asked and had no HTTP status to give.
    EXPECT_EQ(e.status, 0);
    EXPECT_TRUE(e.allOnWorker);
    // A failure known early must still be reported from the event loop, after send() has returned.
    EXPECT_FALSE(e.calledFromSend);
}

TEST_F(NetworkAddon, RefusesSchemesOtherThanHttpAndHttps)
{
    // The last text has no scheme at all. Each refusal takes the normal way, as one finished
    // callback with an error, so the module needs no separate path for it.
    for (const char *url : {"ftp://127.0.0.1/file", "file:///etc/hostname", "not a url"}) {
        m_exchange = Exchange();
        const Exchange e = exchange({INetworkRequest::Get, QString::fromLatin1(url)});
        ASSERT_EQ(e.finishedCalls, 1) << url;
        EXPECT_NE(e.error, 0) << url;
        EXPECT_TRUE(e.body.isEmpty()) << url;
        EXPECT_FALSE(e.calledFromSend) << url;
        EXPECT_TRUE(e.allOnWorker) << url;
    }
}

TEST_F(NetworkAddon, DecodesCompressedBodies)
{
    struct Case
    {
        // /gzip runs both with and without an Accept-Encoding header set by the module, and the
        // body must come out decoded either way.
        const char *path;
        bool moduleAsksForCompression;
    } cases[] = {{"/gzip", false}, {"/gzip", true}, {"/deflate", true}, {"/rawdeflate", true}};
    for (const Case &c : cases) {
        m_exchange = Exchange();
        RequestSpec spec{INetworkRequest::Get, m_server.url(c.path)};
        if (c.moduleAsksForCompression)
            spec.headers = {{"Accept-Encoding", "gzip, deflate"}};
        const Exchange e = exchange(spec);
        ASSERT_EQ(e.finishedCalls, 1) << c.path;
        EXPECT_EQ(e.error, 0) << c.path;
        EXPECT_EQ(e.body, kCompressedText) << c.path;
        // The headers are the server's: the module still sees how the body travelled.
        EXPECT_FALSE(e.headers.value("Content-Encoding").toString().isEmpty()) << c.path;
    }
}

TEST_F(NetworkAddon, ReportsAnAnswerCutShortAsNetworkError)
{
    const Exchange e = get("/truncated");
    ASSERT_EQ(e.finishedCalls, 1);
    // Only the error is checked: how much of the body was delivered before the cut is left open.
    EXPECT_NE(e.error, 0);
}

TEST_F(NetworkAddon, ReportsUndecodableBodyAsNetworkError)
{
    for (const char *path : {"/corrupt-gzip", "/cut-gzip"}) {
        m_exchange = Exchange();
        const Exchange e = get(path);
        ASSERT_EQ(e.finishedCalls, 1) << path;
        // The transfer may have brought bytes by then, so the error is what tells the module not
        // to use them.
        EXPECT_NE(e.error, 0) << path;
    }
}

TEST_F(NetworkAddon, DeliversLargeBodyInSeveralReadsBeforeOneFinishedOnTheWorker)
{
    // 4 MiB, in which byte i has the value i % 251. As 251 divides no power of two, a lost or
    // swapped block breaks the pattern: dropping 4096 bytes shifts it by 4096 % 251 = 80.
    const int size = 4 * 1024 * 1024;
    const Exchange e = get(QStringLiteral("/large?size=%1").arg(size));
    ASSERT_EQ(e.finishedCalls, 1);
    EXPECT_EQ(e.error, 0);
    EXPECT_GE(e.readyReadCalls, 2);
    EXPECT_FALSE(e.bytesAfterFinished);
    EXPECT_TRUE(e.allOnWorker);
    EXPECT_FALSE(e.calledFromSend);
    // Must stop the test on a mismatch, because the loop below indexes the body up to size.
    ASSERT_EQ(e.body.size(), size);
    bool patternHolds = true;
    // The cast matters where char is signed: a byte of 200 would otherwise compare as -56. The
    // loop ends at the first wrong byte.
    for (int i = 0; i < size && patternHolds; ++i)
        patternHolds = static_cast<unsigned char>(e.body[i]) == i % 251;
    EXPECT_TRUE(patternHolds);
}

TEST_F(NetworkAddon, HandsBackRequestPropertiesUnchanged)
{
    RequestSpec spec{INetworkRequest::Get, m_server.url("/status/503")};
    spec.properties = {{"projectId", qint64(60)},
                       {"allowToRequestIds", true},
                       {"md5", QStringLiteral("0123456789abcdef0123456789abcdef")},
                       {"flowControlType", 3}};
    const Exchange e = exchange(spec);
    ASSERT_EQ(e.finishedCalls, 1);
    EXPECT_EQ(e.properties, spec.properties);
    // Comparing variants converts between number types, so an int 60 would pass the check above.
    // The type is therefore checked on its own.
    EXPECT_EQ(e.properties.value("projectId").userType(), QMetaType::LongLong);
}

TEST_F(NetworkAddon, MeasuresElapsedInMillisecondsAndNamesThePeer)
{
    const Exchange e = get("/slow?ms=300");
    ASSERT_EQ(e.finishedCalls, 1);
    // The bounds also settle the unit: a wait of 300 ms would read as 0 in seconds and as 300000
    // in microseconds.
    EXPECT_GE(e.elapsed, 300);
    EXPECT_LT(e.elapsed, 5000);
    EXPECT_EQ(e.peer, QHostAddress(QHostAddress::LocalHost));
}

TEST_F(NetworkAddon, CallsNothingAfterReleaseOnTheWorker)
{
    // The answer is held back for 200 ms, so the release below comes while this request is still
    // under way.
    sendOnWorker({INetworkRequest::Get, m_server.url("/slow?ms=200")});
    onWorker([&] {
        // A request still waiting in the event queue must not start either.
        m_manager->send(m_manager->createRequest(QString()));
        m_manager->release();
        m_manager = nullptr;
    });
    // Well past the 200 ms of the held answer. The empty call after it lets anything already
    // queued on the worker run before the count is read.
    QThread::msleep(600);
    onWorker([] {});
    EXPECT_EQ(callbackCount(), 0);
}

TEST_F(NetworkAddon, CallsNothingAfterReleaseFromAnotherThread)
{
    sendOnWorker({INetworkRequest::Get, m_server.url("/large?size=2000000")});
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waits for the first bytes, so that the release hits a transfer in progress. The scope
        // then drops the lock: a callback running during release() needs it to finish.
        m_changed.wait_for(lock, 10s, [&] { return m_exchange.readyReadCalls > 0; });
    }
    m_manager->release();
    m_manager = nullptr;
    // Taken after release() has returned, so callbacks before or during the release are allowed
    // and any later one makes the counts differ.
    const int seen = callbackCount();
    QThread::msleep(300);
    onWorker([] {});
    EXPECT_EQ(callbackCount(), seen);
    std::lock_guard<std::mutex> lock(m_mutex);
    // A finished callback here would mean the transfer had ended before the release, and the test
    // would have shown nothing.
    EXPECT_EQ(m_exchange.finishedCalls, 0);
}

TEST_F(NetworkAddon, MayBeReleasedFromInsideItsFinishedCallback)
{
    onWorker([&] {
        // Replaces the callback from SetUp(). The reply is recorded first because it must not be
        // used once the manager is released.
        m_manager->setFinishedCallback(m_context, [this](INetworkReply *reply) {
            record(reply, true);
            m_manager->release();
            m_manager = nullptr;
        });
    });
    // The empty call at the end of exchange() still works after the release, as the context object
    // belongs to the fixture and not to the manager.
    const Exchange e = get("/status/404");
    EXPECT_EQ(e.finishedCalls, 1);
    EXPECT_EQ(e.error, 0);
}

// The same add-on over TLS, with a certificate this process trusts.
class NetworkAddonOverTls : public NetworkAddon
{
protected:
    bool startServer(LoopbackHttpServer &server) override
    {
        const QString dir = kpallex::test::makeDir("tls");
        const QString certificate = dir + "/cert.pem";
        const QString key = dir + "/key.pem";
        const int made = kpallex::test::runProcess(
            "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", certificate, "-days", "1", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        if (made != 0)
            return false;
        // Replaces the list of trusted authorities for the whole process with this one
        // certificate. The setting outlives the test, so every TLS test sets it anew here.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(certificate));
        QSslConfiguration::setDefaultConfiguration(tls);
        return server.start(certificate, key);
    }
};

TEST_F(NetworkAddonOverTls, SpeaksHttps)
{
    const Exchange e = get("/echo?ver=3");
    ASSERT_EQ(e.finishedCalls, 1);
    EXPECT_EQ(e.error, 0);
    EXPECT_EQ(e.status, 200);
    EXPECT_EQ(json(e.body)["query"].toObject()["ver"].toString(), "3");
}

TEST_F(NetworkAddonOverTls, RefusesAnUntrustedCertificate)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // With no authority left, the server's certificate cannot be verified. The list is emptied
    // after SetUp() has created the manager, so the default configuration must be read later than
    // that for the request to fail.
    tls.setCaCertificates({});
    QSslConfiguration::setDefaultConfiguration(tls);
    const Exchange e = get("/echo");
    ASSERT_EQ(e.finishedCalls, 1);
    EXPECT_NE(e.error, 0);
}

} // namespace
