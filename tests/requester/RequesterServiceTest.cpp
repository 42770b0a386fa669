// The requester against the local Orrery service on loopback, through the host's real network
// add-on: what the service received, and how its answers end the run.
#include "../exchange/ProtocolFixtures.h"
#include "OrreryServiceProcess.h"
#include "RequesterTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLibrary>

#include <gtest/gtest.h>

using namespace requestertest;
using kpallex::test::OrreryServiceProcess;

namespace {

// SetUp publishes version 3 of project 60, starts the service on it and wires a requester to the
// loaded network library, while the harness lends its config and its recording owner. A test may
// plan a fault, then starts a run and spins the event loop in waitForEnd() until the owner has
// recorded an end or a hand-over. The requests that arrived are read from the service's log by
// kind, the results from the owner's two lists. The patch tests first store version 3 and publish
// version 5, because a patch needs a held document to build on.
const QByteArray kVersion3 =
    R"(content { mg_id: 1 mg_name: "main" modules { id: 101 name: "a" } })";
// Version 3 with module 102 added, so the two documents differ and share a common part.
const QByteArray kVersion5 =
    R"(content { mg_id: 1 mg_name: "main" modules { id: 101 name: "a" } modules { id: 102 name: "b" } })";

class KPallexRequesterService : public ::testing::Test
{
protected:
    // The steps depend on each other: the service is started on the published files and the key
    // file, its port is read after that, and the harness needs the port for both service
    // addresses.
    void SetUp() override
    {
        m_published = kpallex::test::makeDir(QStringLiteral("published"));
        // The keys of the harness's project, so that both sides hold the same ones.
        const QString provisioning = kpallex::test::root() + QStringLiteral("/service-keys.ini");
        QFile file(provisioning);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[keys]\nskv=skv0000000\nskvTest=skv1111111\nresponseKey=responsekey00000\n"
                   "responseKeyTest=responsekey11111\niv=fedcba9876543210\n");
        // Closing writes out what is still buffered, so the service process finds the whole file
        // when it starts.
        file.close();
        ASSERT_TRUE(kpallex::test::publishVersion(m_published, 60, 3, kVersion3));
        // A single rule without conditions names id 101, the id that the full run expects back.
        ASSERT_TRUE(kpallex::test::publishProjectSettings(
            m_published, 60,
            QJsonObject{{QStringLiteral("rules"),
                         QJsonArray{QJsonObject{{QStringLiteral("ids"), QJsonArray{101}}}}}}));
        ASSERT_TRUE(m_service.start(m_published, provisioning));
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(m_service.port());
        // Both lines contain "domains/", so the harness leaves out its placeholder addresses.
        m_harness = std::make_unique<RequesterHarness>(
            QStringList{QStringLiteral("domains/office_config_api=") + address,
                        QStringLiteral("domains/office_config_cdn=") + address});

        m_library.setFileName(kpallex::test::hostDir() + "/addons/knetwork/libknetwork.so");
        ASSERT_TRUE(m_library.load()) << m_library.errorString().toStdString();
        // The entry point is looked up by name at run time. resolve() gives null for an unknown
        // symbol, which the assert catches before the call.
        auto create = reinterpret_cast<CreateNetworkManagerFunction>(
            m_library.resolve(kCreateNetworkManagerEntry));
        ASSERT_NE(create, nullptr);
        INetworkManager *manager = nullptr;
        create(QString(), QString(), QString(), QString(), &manager);
        ASSERT_NE(manager, nullptr);
        // The manager was created inside the library, so the shared pointer gives it back through
        // release() instead of deleting it.
        m_manager =
            QSharedPointer<INetworkManager>(manager, [](INetworkManager *m) { m->release(); });
        m_manager->setProductKey(QStringLiteral("kpallex"));
        m_manager->setModuleVersion(QStringLiteral("6.0.0"));
        // The lambdas read m_requester when they are called, not now, so they can be installed
        // before the requester exists. No run starts until SetUp is done.
        m_manager->setReadyReadCallback(
            &m_context, [this](INetworkReply *r) { m_requester->onNetworkReadyRead(r); });
        m_manager->setFinishedCallback(
            &m_context, [this](INetworkReply *r) { m_requester->onNetworkFinished(r); });
        // The harness has a requester of its own on the fake component. This one uses the real
        // manager but reports to the same owner, so results are read as in the other tests.
        m_requester = std::make_unique<KPallexRequester>(m_manager.toWeakRef(),
                                                         m_harness->config.toWeakRef(), &owner());
    }

    // The requester goes before the manager it was built on, and both go before the remaining
    // members.
    void TearDown() override
    {
        m_requester.reset();
        m_manager.reset();
    }

    FakeOwner &owner() { return m_harness->owner; }

    // Start point and mode keep their defaults, which make this a polling run that begins with a
    // probe.
    bool start(qint64 configVersion)
    {
        RequestParams params;
        params.m_projectId = 60;
        params.m_configVersion = configVersion;
        return m_requester->request(params);
    }

    // Runs the event loop until the run has ended or handed its data over.
    bool waitForEnd(std::size_t finished, std::size_t handedOver)
    {
        // Both arguments are totals for the whole test, not for one run, because the owner's lists
        // keep growing. After one hand-over, the next run has to wait with (1, 2); (1, 1) would
        // return at once.
        QElapsedTimer timer;
        timer.start();
        // Reaching either total ends the loop, and so does the limit of 15 seconds. Events are
        // handled in slices of at most 20 ms, so the conditions are looked at often.
        while (owner().finished.size() < finished && owner().handedOver.size() < handedOver &&
               timer.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return owner().finished.size() >= finished || owner().handedOver.size() >= handedOver;
    }

    // The argument is the number of log entries to skip. Tests take the size of log(0) before a
    // run and so see just the requests of that run.
    QStringList kindsSince(qint64 since) const
    {
        QStringList kinds;
        for (const QJsonObject &entry : m_service.log(since))
            kinds << entry.value(QStringLiteral("kind")).toString();
        return kinds;
    }

    // A first run fetches version 3, which the store then holds; version 5 is published after.
    void holdVersion3ThenPublish5()
    {
        // With version 0 there is nothing to patch, so this run downloads the whole document.
        ASSERT_TRUE(start(0));
        ASSERT_TRUE(waitForEnd(1, 1));
        ASSERT_EQ(owner().handedOver.size(), 1u);
        KPallexError error;
        // The fake owner merely records a hand-over, so the test has to store the document itself.
        // Without this the next run would have no version 3 to apply a patch to.
        ASSERT_TRUE(owner().store->setNewData(
            3, 2, owner().handedOver[0].config.data, replytest::kFileKey.toLatin1(),
            replytest::kIv.toLatin1(), DataFileKind::Config, &error));
        // A hand-over does not end the run; the requester waits for what its owner does next.
        // finish() makes it idle, and without it the next start would be refused.
        m_requester->finish();
        ASSERT_TRUE(kpallex::test::publishVersion(m_published, 60, 5, kVersion5));
    }

    QString m_published;
    OrreryServiceProcess m_service;
    std::unique_ptr<RequesterHarness> m_harness;
    // Declared before m_manager and so destroyed after it, since releasing the manager runs code
    // from this library.
    QLibrary m_library;
    QObject m_context;
    QSharedPointer<INetworkManager> m_manager;
    std::unique_ptr<KPallexRequester> m_requester;
};

TEST_F(KPallexRequesterService, AFullRunProbesDownloadsOnceAndAsksForTheIds)
{
    ASSERT_TRUE(start(0));
    ASSERT_TRUE(waitForEnd(1, 1));
    ASSERT_EQ(owner().handedOver.size(), 1u)
        << "ended with " << (owner().finished.empty() ? 0 : owner().finished[0].error.code());
    const VersionedData config = owner().handedOver[0].config;
    EXPECT_EQ(config.version, 3);
    EXPECT_FALSE(config.data.isEmpty());
    // One probe and one config request: the document is downloaded a single time.
    EXPECT_EQ(kindsSince(0), (QStringList{QStringLiteral("probe"), QStringLiteral("config")}));

    const QVariantMap filters{{QStringLiteral("os"), QStringLiteral("linux")}};
    // Continues the run that handed its data over, in the role the real owner would play.
    m_requester->requestIds(2, 3, filters, 1);
    // One hand-over is already recorded and no second is expected, so asking for two makes this
    // wait depend on the run's end.
    ASSERT_TRUE(waitForEnd(1, 2));
    ASSERT_EQ(owner().finished.size(), 1u);
    EXPECT_FALSE(owner().finished[0].error.hasError()) << owner().finished[0].error.code();
    EXPECT_EQ(owner().finished[0].ids, QList<qint64>{101});
    const QList<QJsonObject> log = m_service.log(0);
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[2].value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(log[2].value(QStringLiteral("filters")).toObject().value(QStringLiteral("os")),
              QStringLiteral("linux"));
    // Reason 1 in polling mode gives pass 0. Comparing text shows that the header was really sent,
    // as a missing one would read as an empty string.
    EXPECT_EQ(log[2]
                  .value(QStringLiteral("headers"))
                  .toObject()
                  .value(QStringLiteral("X-Ratelimit-Pass"))
                  .toString(),
              QStringLiteral("0"));
}

TEST_F(KPallexRequesterService, APatchAgainstTheStoredVersionGivesTheNewDocument)
{
    // A fatal assert inside the helper leaves just the helper. The wrapper stops the test too, so
    // it does not go on without a stored version.
    ASSERT_NO_FATAL_FAILURE(holdVersion3ThenPublish5());
    const qint64 since = m_service.log(0).size();

    ASSERT_TRUE(start(3));
    ASSERT_TRUE(waitForEnd(1, 2));
    ASSERT_EQ(owner().handedOver.size(), 2u);
    EXPECT_EQ(owner().handedOver[1].config.version, 5);
    // No config request follows: version 5 was built from the stored version 3 and the patch.
    EXPECT_EQ(kindsSince(since), (QStringList{QStringLiteral("probe"), QStringLiteral("patch")}));
}

TEST_F(KPallexRequesterService, ACorruptPatchFallsBackToOneFullDownload)
{
    ASSERT_NO_FATAL_FAILURE(holdVersion3ThenPublish5());
    // Planned after the helper, so that its own first run is not touched by the fault.
    ASSERT_TRUE(m_service.plan({{QStringLiteral("kind"), QStringLiteral("patch")},
                                {QStringLiteral("fault"), QStringLiteral("corrupt")}}));
    const qint64 since = m_service.log(0).size();
    ASSERT_TRUE(start(3));
    ASSERT_TRUE(waitForEnd(1, 2));
    ASSERT_EQ(owner().handedOver.size(), 2u);
    // The fallback stays within the same run: the failed patch is followed by one config request,
    // without a second probe and without an error reported to the owner first.
    EXPECT_EQ(kindsSince(since), (QStringList{QStringLiteral("probe"), QStringLiteral("patch"),
                                              QStringLiteral("config")}));
}

TEST_F(KPallexRequesterService, A429OnTheIdsRequestShortensTheNextInterval)
{
    // The owner's processNotify() returns null unless a test sets this; here the run gets a
    // notifier over the harness's settings store.
    owner().notify =
        std::make_unique<KPallexProcessNotify>(&owner(), m_harness->settings.toWeakRef());
    ASSERT_TRUE(m_service.plan({{QStringLiteral("kind"), QStringLiteral("ids")},
                                {QStringLiteral("fault"), QStringLiteral("429")},
                                {QStringLiteral("retryAfter"), 600}}));
    RequestParams params;
    params.m_projectId = 60;
    // Starting at the ids request skips probe and download, so the planned 429 meets the first
    // request of the run.
    params.m_startPoint = RequestParams::StartPoint::Ids;
    params.m_filters = {{QStringLiteral("os"), QStringLiteral("linux")}};
    ASSERT_TRUE(m_requester->request(params));
    ASSERT_TRUE(waitForEnd(1, 1));
    ASSERT_EQ(owner().finished.size(), 1u);
    EXPECT_EQ(owner().finished[0].error.code(), KPallexError::HttpError);
    // The planned retryAfter of 600 reaches the owner as the next interval, in place of the
    // project's own.
    EXPECT_EQ(owner().finished[0].interval, 600);
}

TEST_F(KPallexRequesterService, AConnectionDroppedMidBodyEndsTheRunWithTheNetworkError)
{
    // The fault is tied to the config kind, so the probe before it is answered normally and the
    // run fails in the download.
    ASSERT_TRUE(m_service.plan({{QStringLiteral("kind"), QStringLiteral("config")},
                                {QStringLiteral("fault"), QStringLiteral("drop")}}));
    ASSERT_TRUE(start(0));
    ASSERT_TRUE(waitForEnd(1, 1));
    ASSERT_EQ(owner().finished.size(), 1u);
    EXPECT_EQ(owner().finished[0].error.code(), KPallexError::NetworkError);
    EXPECT_TRUE(owner().handedOver.empty());
    EXPECT_TRUE(m_requester->isIdle());
}

} // namespace

namespace {

// One row: the kind of request to disturb, the fault the service should play, and the error code
// the run must end with.
struct ServiceFault
{
    const char *name;
    const char *kind;
    const char *fault;
    int code;
};

// TEST_P needs a fixture with a parameter. Adding the parameter interface to the existing fixture
// reuses its SetUp and helpers.
class KPallexRequesterServiceFaults : public KPallexRequesterService,
                                      public ::testing::WithParamInterface<ServiceFault>
{
};

TEST_P(KPallexRequesterServiceFaults, EndTheRunWithTheirCodeAndNothingHandedOver)
{
    const ServiceFault &c = GetParam();
    QJsonObject fault{{QStringLiteral("kind"), QString::fromLatin1(c.kind)},
                      {QStringLiteral("fault"), QString::fromLatin1(c.fault)}};
    // This fault alone needs a value, the header text to send; the others are complete with kind
    // and fault.
    if (QByteArray(c.fault) == "compress-header")
        fault.insert(QStringLiteral("value"), QStringLiteral("yes"));
    ASSERT_TRUE(m_service.plan(fault));
    ASSERT_TRUE(start(0));
    ASSERT_TRUE(waitForEnd(1, 1));
    ASSERT_EQ(owner().finished.size(), 1u);
    EXPECT_EQ(owner().finished[0].error.code(), c.code);
    EXPECT_TRUE(owner().handedOver.empty());
    EXPECT_TRUE(m_requester->isIdle());
}

// The codes show which check stops the run. A truncated body ends with the etag code, like a wrong
// or missing etag, and not with a decryption error. A missing encryption flag ends with the
// decryption code, and a 503 gives the same code for probe and download.
INSTANTIATE_TEST_SUITE_P(
    Table, KPallexRequesterServiceFaults,
    ::testing::Values(ServiceFault{"WrongEtag", "config", "etag-wrong", KPallexError::EtagError},
                      ServiceFault{"MissingEtag", "config", "etag-missing",
                                   KPallexError::EtagError},
                      ServiceFault{"NoEncryptionFlag", "config", "no-encryption-flag",
                                   KPallexError::DecryptError},
                      ServiceFault{"TruncatedBody", "config", "truncate", KPallexError::EtagError},
                      ServiceFault{"UnavailableDownload", "config", "503", KPallexError::HttpError},
                      ServiceFault{"UnavailableProbe", "probe", "503", KPallexError::HttpError},
                      ServiceFault{"BadCompressHeader", "probe", "compress-header",
                                   KPallexError::DecompressError}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(KPallexRequesterService, APatchOfAnotherVersionIsNotFetched)
{
    ASSERT_NO_FATAL_FAILURE(holdVersion3ThenPublish5());
    // Rewrites one field of the probe's answer: the patch is announced as starting from version 2
    // while the run holds version 3. It cannot be applied, so the full document is fetched and no
    // patch request appears in the log.
    ASSERT_TRUE(m_service.plan({{QStringLiteral("kind"), QStringLiteral("probe")},
                                {QStringLiteral("fault"), QStringLiteral("fields")},
                                {QStringLiteral("fields"), QJsonObject{{"diff_ver", 2}}}}));
    const qint64 since = m_service.log(0).size();
    ASSERT_TRUE(start(3));
    ASSERT_TRUE(waitForEnd(1, 2));
    ASSERT_EQ(owner().handedOver.size(), 2u);
    EXPECT_EQ(kindsSince(since), (QStringList{QStringLiteral("probe"), QStringLiteral("config")}));
}

} // namespace
