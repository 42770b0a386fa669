// Downloads as a host process meets them: the patch to a new version and its fallbacks, and
// the checks of every configuration body (Etag, encryption flag, compression header, size).
#include "ExchangeTestSupport.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

using namespace endtoend;

namespace {

const QString kProbe = QStringLiteral("probe");
const QString kPatch = QStringLiteral("patch");
const QString kConfig = QStringLiteral("config");
const QString kIds = QStringLiteral("ids");

// A forced update to version 5, which the service then offers as a patch against version 3.
constexpr const char *kPushVersion5 =
    R"(push {"action":"orrery_cmd"} {"op":2,"id":5,"data":{"pid":60,"ver":5}})";

QJsonObject fault(const char *kind, const char *name)
{
    return {{QStringLiteral("kind"), QLatin1String(kind)},
            {QStringLiteral("fault"), QLatin1String(name)}};
}

QJsonObject withValue(QJsonObject object, const char *key, const QJsonValue &value)
{
    object.insert(QLatin1String(key), value);
    return object;
}

class ExchangePatch : public ExchangeTest
{
protected:
    // A host process that holds version 3 and has been told of version 5; returns the
    // sequence number of the last request before the push.
    qint64 pushVersion5(HostProcess &host, const QJsonObject &plannedFault = QJsonObject())
    {
        EXPECT_TRUE(waitForRunEnd(host));
        EXPECT_TRUE(failureCodes(host).isEmpty());
        EXPECT_TRUE(publish(5));
        if (!plannedFault.isEmpty())
            EXPECT_TRUE(m_machine.plan(kProject, plannedFault));
        const qint64 since = m_machine.lastSeq();
        host.send(QLatin1String(kPushVersion5));
        EXPECT_TRUE(waitForRunEnd(host, 2));
        return since;
    }
};

TEST_F(ExchangePatch, ANewVersionArrivesAsOnePatchAndGivesTheTargetData)
{
    const auto host = startHost({QStringLiteral("watch 60 101")});
    const qint64 since = pushVersion5(*host);
    EXPECT_EQ(m_machine.kindsOf(kProject, since), (QStringList{kProbe, kPatch, kIds}));
    EXPECT_TRUE(failureCodes(*host).isEmpty());

    // The patched document is version 5 itself: its new module and its values.
    host->send(QStringLiteral("get 60 103"));
    host->send(QStringLiteral("get 60 101"));
    ASSERT_FALSE(host->waitForEvent(QStringLiteral("data"), kProject, 2).isEmpty());
    const QList<QJsonObject> data = host->events(QStringLiteral("data"), kProject);
    EXPECT_TRUE(data[0].value("found").toBool());
    EXPECT_EQ(data[1].value("data").toObject().value("size").toInt(), 5)
        << QJsonDocument(data[1]).toJson().constData();
    EXPECT_EQ(m_machine.sharedState(kProject).value(1), QStringLiteral("5"));
    EXPECT_TRUE(host->quit());
}

struct PatchFault
{
    const char *name;
    QJsonObject fault;
    QStringList kinds; // the requests of the run after the push
    int code;          // the run's error code, 0 when it succeeds
};

void PrintTo(const PatchFault &c, std::ostream *out)
{
    *out << c.name;
}

class ExchangePatchFaults : public ExchangePatch, public ::testing::WithParamInterface<PatchFault>
{
};

TEST_P(ExchangePatchFaults, FallBackToTheFullAddressAtMostOnce)
{
    const PatchFault &c = GetParam();
    const auto host = startHost();
    const qint64 since = pushVersion5(*host, c.fault);
    EXPECT_EQ(m_machine.kindsOf(kProject, since), c.kinds);
    const QList<int> expected = c.code ? QList<int>{c.code} : QList<int>();
    EXPECT_EQ(failureCodes(*host, expected.size()), expected);

    // What the run stored: version 5 when it succeeded, else still version 3.
    EXPECT_EQ(m_machine.sharedState(kProject).value(1), QString::number(c.code ? 3 : 5));
    EXPECT_TRUE(host->quit());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExchangePatchFaults,
    ::testing::Values(
        PatchFault{"CorruptPatch", fault("patch", "corrupt"), {kProbe, kPatch, kConfig, kIds}, 0},
        // The probe's MD5 fits neither the patched nor the full document.
        PatchFault{
            "WrongMd5",
            QJsonObject{{"kind", "probe"},
                        {"fault", "fields"},
                        {"fields", QJsonObject{{"md5", "0123456789abcdef0123456789abcdef"}}}},
            {kProbe, kPatch, kConfig},
            12},
        PatchFault{"OtherPatchFormat",
                   QJsonObject{{"kind", "probe"},
                               {"fault", "fields"},
                               {"fields", QJsonObject{{"diff_ver", 2}}}},
                   {kProbe, kConfig, kIds},
                   0},
        // A patch that cannot be had is a failed patch too: the service offers the same one at
        // every probe, so only the full document moves the device on.
        PatchFault{"UnavailablePatch", fault("patch", "503"), {kProbe, kPatch, kConfig, kIds}, 0},
        PatchFault{"PatchNotFound",
                   withValue(fault("patch", "status"), "status", 404),
                   {kProbe, kPatch, kConfig, kIds},
                   0},
        PatchFault{
            "TruncatedPatch", fault("patch", "truncate"), {kProbe, kPatch, kConfig, kIds}, 0},
        // Stored cut short: the Etag fits the bytes, which do not decrypt (37 is no multiple
        // of the cipher's block).
        PatchFault{"PatchStoredCutShort",
                   withValue(fault("patch", "truncate-stored"), "bytes", 37),
                   {kProbe, kPatch, kConfig, kIds},
                   0},
        PatchFault{
            "PatchDroppedMidBody", fault("patch", "drop"), {kProbe, kPatch, kConfig, kIds}, 0},
        PatchFault{"PatchOfAnotherEtag",
                   fault("patch", "etag-wrong"),
                   {kProbe, kPatch, kConfig, kIds},
                   0}),
    [](const auto &info) { return std::string(info.param.name); });

// --- the checks of a configuration body ---

struct BodyCheck
{
    const char *name;
    QJsonObject fault;
    QStringList kinds;
    int code; // 0: the body is taken
};

void PrintTo(const BodyCheck &c, std::ostream *out)
{
    *out << c.name;
}

class ExchangeBodyChecks : public ExchangeTest, public ::testing::WithParamInterface<BodyCheck>
{
};

TEST_P(ExchangeBodyChecks, TakeOrRefuseTheFirstDownload)
{
    const BodyCheck &c = GetParam();
    ASSERT_TRUE(m_machine.plan(kProject, c.fault));
    const auto host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));
    const QList<int> expected = c.code ? QList<int>{c.code} : QList<int>();
    EXPECT_EQ(failureCodes(*host, expected.size()), expected);
    EXPECT_EQ(m_machine.kindsOf(kProject), c.kinds);
    EXPECT_EQ(QFile::exists(m_machine.dataDir() + QStringLiteral("old_v3_60")), c.code == 0);
    EXPECT_TRUE(host->quit());
}

const QStringList kFullRun{kProbe, kConfig, kIds};
const QStringList kRefusedDownload{kProbe, kConfig};
const QStringList kRefusedProbe{kProbe};

INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeBodyChecks,
    ::testing::Values(
        BodyCheck{"EtagOfBlanksOnly", withValue(fault("config", "etag"), "etag", "   "),
                  kRefusedDownload, 28},
        BodyCheck{"EtagMissing", fault("config", "etag-missing"), kRefusedDownload, 28},
        BodyCheck{"EtagOfOtherBytes", fault("config", "etag-wrong"), kRefusedDownload, 28},
        BodyCheck{"TruncatedBody", fault("config", "truncate"), kRefusedDownload, 28},
        BodyCheck{"BodyStoredCutShort", withValue(fault("config", "truncate-stored"), "bytes", 37),
                  kRefusedDownload, 5},
        BodyCheck{"NoEncryptionFlag", fault("config", "no-encryption-flag"), kRefusedDownload, 5},
        BodyCheck{"CorruptDocument", fault("config", "corrupt"), kRefusedDownload, 12},
        BodyCheck{"CompressHeaderOne", withValue(fault("probe", "compress-header"), "value", "1"),
                  kFullRun, 0},
        BodyCheck{"CompressHeaderZero", withValue(fault("probe", "compress-header"), "value", "0"),
                  kRefusedProbe, 22},
        BodyCheck{"CompressHeaderTwo", withValue(fault("probe", "compress-header"), "value", "2"),
                  kRefusedProbe, 22},
        BodyCheck{"CompressHeaderText",
                  withValue(fault("probe", "compress-header"), "value", "yes"), kRefusedProbe, 22}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

TEST_F(ExchangeTest, AProbeAnswerOfANegativeVersionIsRefusedAndNothingIsStored)
{
    ASSERT_TRUE(m_machine.plan(
        kProject,
        QJsonObject{{"kind", "probe"}, {"fault", "fields"}, {"fields", QJsonObject{{"ver", -7}}}}));
    const auto host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));
    EXPECT_EQ(failureCodes(*host, 1), QList<int>{26});
    EXPECT_EQ(m_machine.kindsOf(kProject), QStringList{kProbe});
    EXPECT_EQ(QDir(m_machine.dataDir()).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(host->quit());
}

TEST_F(ExchangeTest, AnEtagIsComparedWithoutItsQuotesBlanksAndCaseOfDigits)
{
    // The download of a version is the same bytes every time: a first process learns its
    // Etag, and a second one, which holds no data, meets that Etag in another form.
    auto host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));
    ASSERT_TRUE(host->quit());
    const QList<QJsonObject> first = m_machine.requestsOf(kProject);
    ASSERT_EQ(first.value(1).value("kind").toString(), kConfig);
    const QString etag = field(first[1], "answerHeaders", "Etag").remove(QLatin1Char('"'));
    ASSERT_EQ(etag.size(), 32);
    ASSERT_TRUE(QDir(m_machine.dataDir()).removeRecursively());

    ASSERT_TRUE(m_machine.plan(
        kProject,
        withValue(fault("config", "etag"), "etag",
                  QStringLiteral(" \"%1 %2\" ").arg(etag.left(16).toUpper(), etag.mid(16)))));
    const qint64 since = m_machine.lastSeq();
    host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));
    EXPECT_TRUE(failureCodes(*host).isEmpty());
    EXPECT_EQ(m_machine.kindsOf(kProject, since), kFullRun);
    EXPECT_TRUE(QFile::exists(m_machine.dataDir() + QStringLiteral("old_v3_60")));
    EXPECT_TRUE(host->quit());
}

// --- the size limit of a document ---

namespace {

class ExchangeSizeLimit : public ExchangeTest, public ::testing::WithParamInterface<int>
{
};

// Version 4 published as protobuf bytes of a known size, encoded by protoc.
QByteArray encodedVersion4()
{
    QByteArray encoded;
    const QString protoDir = kpallex::test::sourceDir() + QStringLiteral("/src/exchange/proto");
    const int exit = kpallex::test::runProcess(
        QStringLiteral("protoc"),
        {QStringLiteral("--encode=clientv3.GetVersionData"), QStringLiteral("-I") + protoDir,
         QStringLiteral("-I/usr/include"), protoDir + QStringLiteral("/version.proto")},
        &encoded, 10000, "ver: 4 " + versionText(4));
    return exit == 0 ? encoded : QByteArray();
}

TEST_P(ExchangeSizeLimit, KeepsADocumentOfTheLimitAndRefusesOneByteMore)
{
    const QByteArray document = encodedVersion4();
    ASSERT_FALSE(document.isEmpty());
    QFile file(m_machine.publishedDir() + QStringLiteral("/60/4.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document);
    file.close();
    const int over = GetParam();
    // The limit is read once per process, so the host configuration is written before it.
    m_machine.addHostConfig({QStringLiteral("cloud/doverozoda/common/KpallexMaxLimitedSize=%1")
                                 .arg(document.size() - over)});

    const auto host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));
    const QList<int> expected = over > 0 ? QList<int>{34} : QList<int>();
    EXPECT_EQ(failureCodes(*host, expected.size()), expected);
    EXPECT_EQ(QFile::exists(m_machine.dataDir() + QStringLiteral("old_v3_60")), over == 0);
    EXPECT_TRUE(host->quit());
}

INSTANTIATE_TEST_SUITE_P(Table, ExchangeSizeLimit, ::testing::Values(0, 1), [](const auto &info) {
    return std::string(info.param ? "OneByteOver" : "ExactlyTheLimit");
});

} // namespace

// --- the local file a patch would apply to ---

namespace {

TEST_F(ExchangePatch, ADamagedDataFileIsReplacedByTheFullNewVersion)
{
    auto host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));
    ASSERT_TRUE(host->quit());

    // Another program spoils the stored file in its middle; version 5 is published meanwhile.
    QFile stored(m_machine.dataDir() + QStringLiteral("old_v3_60"));
    ASSERT_TRUE(stored.open(QIODevice::ReadWrite));
    const qint64 middle = stored.size() / 2;
    ASSERT_TRUE(stored.seek(middle));
    QByteArray bytes = stored.read(8);
    for (char &byte : bytes)
        byte = static_cast<char>(byte ^ 0x5a);
    ASSERT_TRUE(stored.seek(middle));
    ASSERT_EQ(stored.write(bytes), bytes.size());
    stored.close();
    ASSERT_TRUE(publish(5));

    const qint64 since = m_machine.lastSeq();
    host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));
    EXPECT_TRUE(failureCodes(*host).isEmpty());
    const QStringList kinds = m_machine.kindsOf(kProject, since);
    // Whether the module tries the patch first or not, the full document ends the road.
    EXPECT_LE(kinds.count(kPatch), 1) << kinds.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(kinds.mid(kinds.size() - 2), (QStringList{kConfig, kIds}))
        << kinds.join(QLatin1Char(' ')).toStdString();
    host->send(QStringLiteral("get 60 101"));
    EXPECT_EQ(host->waitForEvent(QStringLiteral("data"), kProject)
                  .value("data")
                  .toObject()
                  .value("size")
                  .toInt(),
              5);
    EXPECT_EQ(m_machine.sharedState(kProject).value(1), QStringLiteral("5"));
    EXPECT_TRUE(host->quit());
}

} // namespace
