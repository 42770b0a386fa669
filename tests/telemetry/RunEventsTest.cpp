// The events a project's runs post, in the order the host receives them, with the values the
// run had at that moment.
#include "../completion/CompletionTestSupport.h"
#include "TelemetryLines.h"
#include "engine/ForcedUpdateMessage.h"
#include "engine/PushMessage.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <map>

using namespace completiontest;
using namespace kpallex::test;

namespace {

class RunEvents : public ::testing::Test
{
protected:
    // Every device reports every event unless a test says otherwise.
    void SetUp() override { useRates({}); }

    void useRates(const std::map<QString, int> &overrides, const QStringList &moreHostConfig = {})
    {
        std::map<QString, int> rates{{QStringLiteral("RightReportOfTlm"), 1000},
                                     {QStringLiteral("DownloadRequestProbability"), 1000},
                                     {QStringLiteral("DailyProbeTlmProbability"), 1000}};
        for (const auto &entry : overrides)
            rates[entry.first] = entry.second;
        {
            const QSharedPointer<QSettings> store = KPallexConfig::createSettingsStore();
            for (const auto &entry : rates)
                store->setValue(entry.first, entry.second);
            store->sync();
        }
        h = std::make_unique<CompletionHarness>(
            QStringList{QStringLiteral("files/telemetry=") + telemetryFile()} + moreHostConfig);
    }

    void startReply()
    {
        reply = h->makeReply();
        reply->start();
        ASSERT_TRUE(reply->isRequesting());
    }

    void downloadAnswer(const QByteArray &doc)
    {
        const QByteArray body = KPallexAes::encrypt(QByteArrayLiteral("responsekey00000"),
                                                    replytest::kIv.toLatin1(), doc);
        h->answer(*reply, 200, body,
                  {{QStringLiteral("Etag"), md5Of(body)},
                   {QStringLiteral("X-Vane-Encrypted"), QStringLiteral("true")}});
    }

    // The probe answer: doc as version 5, offered as a patch of the patch version diffVer.
    void offerPatch(const QByteArray &doc, qint64 diffVer)
    {
        exchangetest::ProbeAnswer offer;
        offer.ver = 5;
        offer.md5 = md5Of(doc);
        offer.retType = 3;
        offer.diffUrl = QStringLiteral("https://cdn/diff");
        offer.diffVer = diffVer;
        h->answer(*reply, 200, exchangetest::encodeProbe(kJson, offer));
    }

    // The address of the request sent n-th, as the telemetry texts name it with the
    // properties the service sees.
    QString sentUrl(size_t n, const QString &properties) const
    {
        return h->network->sent.at(n)->address.toString() + QLatin1Char('?') + properties;
    }

    std::unique_ptr<CompletionHarness> h;
    std::unique_ptr<KPallexReply> reply;
};

TEST_F(RunEvents, AStartUpRunWithNewDataReportsEachStepAndEndsSucceeded)
{
    startReply();
    h->deliver(*reply, 5, document(true));
    h->answerIds(*reply, 5, {7, 9});

    const QList<QJsonObject> events = readTelemetryEvents();
    EXPECT_EQ(namesOf(events),
              QStringList({"kpallex_probe_result_type", "kpallex_probe", "kpallex_downloadrequest",
                           "kpallex_file_parsion_exc", "kpallex_config", "kpallex_ids_request",
                           "kpallex_request"}));
    ASSERT_EQ(events.size(), 7);
    EXPECT_EQ(field(events[0], "request_mode"), "2");
    EXPECT_EQ(field(events[0], "latest_config_version"), "5");
    EXPECT_EQ(field(events[2], "request_mode"), "StartUp");
    EXPECT_EQ(field(events[2], "target_config_ver"), "5");
    EXPECT_EQ(field(events[3], "error_code"), "1");
    EXPECT_EQ(field(events[3], "path"), "#probe_result_type#downloadrequest#file_parsion_exc");
    EXPECT_EQ(field(events[4], "succeeded"), "1");
    EXPECT_EQ(field(events[4], "request_mode"), "StartUp");
    EXPECT_EQ(field(events[5], "error_code"), "1");
    EXPECT_EQ(field(events[5], "remote_config_version"), "5");
    EXPECT_EQ(field(events[5], "start_point"), "Probe");
    EXPECT_EQ(events[6].value("sampleBase").toInt(), 1000);
    EXPECT_EQ(field(events[6], "project_version"), "5");
    EXPECT_EQ(field(events[6], "error"), "1");
    EXPECT_EQ(field(events[6], "serial"), QString::number(reply->serial()));
    EXPECT_EQ(h->config->lastProbeDate(), QDate::currentDate());
}

TEST_F(RunEvents, AFailedIdsRequestEndsWithTheErrorAndItsStep)
{
    startReply();
    h->deliver(*reply, 5, document(true));
    h->answer(*reply, 500, QByteArray());

    const QList<QJsonObject> config = eventsNamed("kpallex_config");
    ASSERT_EQ(config.size(), 1);
    EXPECT_EQ(field(config[0], "succeeded"), "0");
    EXPECT_EQ(field(config[0], "status_code"), "500");
    EXPECT_EQ(config[0].value("sampleBase").toInt(), 1);
    EXPECT_TRUE(eventsNamed("kpallex_ids_request").isEmpty()) << "no ids answer was read";
    const QList<QJsonObject> request = eventsNamed("kpallex_request");
    ASSERT_EQ(request.size(), 1);
    EXPECT_EQ(field(request[0], "error"), "19");
    EXPECT_EQ(field(request[0], "step"), "1");
    EXPECT_EQ(field(request[0], "detail_error"), "500");
    EXPECT_EQ(field(request[0], "tlm_pb"), "1000");
    EXPECT_EQ(request[0].value("sampleBase").toInt(), 1);
}

TEST_F(RunEvents, TheDailyProbeGoesOutOncePerDayAcrossProcesses)
{
    startReply();
    h->deliver(*reply, 5, document(true));
    h->answerIds(*reply, 5, {7});
    // The next process of the same day reads the stored day.
    reply.reset();
    startReply();
    h->answerUnchanged(*reply);
    EXPECT_FALSE(reply->isRequesting()) << "the stored ids still fit";
    EXPECT_EQ(eventsNamed("kpallex_probe").size(), 1);
}

TEST_F(RunEvents, ADeviceOutsideTheDailySampleRecordsNoDay)
{
    useRates({{QStringLiteral("DailyProbeTlmProbability"), 0}});
    startReply();
    h->deliver(*reply, 5, document(true));
    h->answerIds(*reply, 5, {7});
    EXPECT_TRUE(eventsNamed("kpallex_probe").isEmpty());
    EXPECT_FALSE(h->config->lastProbeDate().isValid()) << "the next process asks again";
}

TEST_F(RunEvents, AHostWithoutItsSinkRecordsNoDay)
{
    // The host library is not in the frameworks folder, so no event reaches the host.
    useRates({}, {QStringLiteral("dirs/frameworks=") + makeDir(QStringLiteral("empty"))});
    startReply();
    h->deliver(*reply, 5, document(true));
    h->answerIds(*reply, 5, {7});
    EXPECT_TRUE(readTelemetryEvents().isEmpty());
    EXPECT_FALSE(h->config->lastProbeDate().isValid()) << "the next process asks again";
}

TEST_F(RunEvents, VersionsBeyond32BitsAndTheRequestsAsSentAreReportedWhole)
{
    constexpr qint64 kVersion = (qint64(1) << 31) + 5;
    startReply();
    h->deliver(*reply, kVersion, document(true));
    h->answerIds(*reply, kVersion, {7});

    const QList<QJsonObject> download = eventsNamed("kpallex_downloadrequest");
    ASSERT_EQ(download.size(), 1);
    EXPECT_EQ(field(download[0], "target_config_ver"), "2147483653");
    EXPECT_EQ(field(eventsNamed("kpallex_probe_result_type").value(0), "latest_config_version"),
              "2147483653");
    const QList<QJsonObject> ids = eventsNamed("kpallex_ids_request");
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(field(ids[0], "remote_config_version"), "2147483653");
    // Only the service's own properties: no number the module keeps for itself.
    EXPECT_EQ(field(ids[0], "request_url").toStdString(),
              sentUrl(2, "flowControlType=0&projectId=60").toStdString());
}

TEST_F(RunEvents, APatchThatCannotBeFetchedIsReportedAsAFailedPatchAndTheFullDocumentFollows)
{
    startReply();
    const QByteArray doc = document(true);
    offerPatch(doc, 1);
    h->answer(*reply, 404, QByteArray(), {});
    downloadAnswer(doc);
    h->answerIds(*reply, 5, {7});

    const QList<QJsonObject> diff = eventsNamed("kpallex_diff_exc");
    ASSERT_EQ(diff.size(), 1);
    EXPECT_EQ(field(diff[0], "error"), "19");
    EXPECT_EQ(field(diff[0], "second_chanced"), "1");
    EXPECT_EQ(field(diff[0], "result_type"), "3");
    EXPECT_EQ(field(diff[0], "path"), "#probe_result_type#downloadrequest#diff_exc");
    EXPECT_EQ(field(diff[0], "probe_url").toStdString(),
              sentUrl(0, "allowToRequestIds=true&projectId=60").toStdString());
    const QList<QJsonObject> downloads = eventsNamed("kpallex_downloadrequest");
    ASSERT_EQ(downloads.size(), 2);
    EXPECT_EQ(field(downloads[1], "result_type"), "2");
    EXPECT_EQ(field(downloads[1], "second_chanced"), "1");
    const QList<QJsonObject> parsed = eventsNamed("kpallex_file_parsion_exc");
    ASSERT_EQ(parsed.size(), 1);
    EXPECT_EQ(field(parsed[0], "error_code"), "1");
    EXPECT_EQ(field(parsed[0], "diff_error"), "19");
    EXPECT_EQ(field(parsed[0], "config_version"), "5");
    EXPECT_EQ(field(eventsNamed("kpallex_request").value(0), "error"), "1");
}

TEST_F(RunEvents, ARefusedPatchVersionIsReportedAndTheFullDocumentFollows)
{
    startReply();
    const QByteArray doc = document(true);
    offerPatch(doc, 2);
    downloadAnswer(doc);

    const QList<QJsonObject> diff = eventsNamed("kpallex_diff_exc");
    ASSERT_EQ(diff.size(), 1);
    EXPECT_EQ(field(diff[0], "error"), "24");
    EXPECT_EQ(field(diff[0], "second_chanced"), "1");
    EXPECT_EQ(field(diff[0], "result_type"), "2");
    EXPECT_EQ(field(diff[0], "expected_diff_algorithm"), "2");
    EXPECT_EQ(field(diff[0], "path"), "#probe_result_type#diff_exc");
    const QList<QJsonObject> parsed = eventsNamed("kpallex_file_parsion_exc");
    ASSERT_EQ(parsed.size(), 1);
    EXPECT_EQ(field(parsed[0], "second_chanced"), "1");
    EXPECT_EQ(field(parsed[0], "diff_error"), "24");
}

TEST_F(RunEvents, AnEqualVersionPushedMessageReportsItsRunFromTheIdsRequest)
{
    startReply();
    h->deliver(*reply, 5, document(true));
    h->answerIds(*reply, 5, {7});
    reply->receiveMessage(QSharedPointer<ForcedUpdateMessage>::create(
        static_cast<int>(PushMessage::Category::ForcedUpdate), kProjectId, 5));
    ASSERT_TRUE(reply->isRequesting());
    h->answerIds(*reply, 5, {7});

    const QList<QJsonObject> driven = eventsNamed("kpallex_msgdrivenrequest");
    ASSERT_EQ(driven.size(), 1);
    EXPECT_EQ(field(driven[0], "start_point"), "Ids");
    EXPECT_EQ(field(driven[0], "category"), "ForcedUpdate");
    EXPECT_EQ(field(driven[0], "msg_config_ver"), "5");
    EXPECT_EQ(field(driven[0], "local_config_ver"), "5");
    EXPECT_EQ(field(driven[0], "remote_config_version"), "5");
    const QList<QJsonObject> ids = eventsNamed("kpallex_ids_request");
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(field(ids[1], "start_point"), "Ids");
    EXPECT_EQ(field(ids[1], "request_mode"), "MessageDriven");
}

TEST_F(RunEvents, AStartReportsACurrentFileOverTheSizeLimit)
{
    ASSERT_TRUE(replytest::writeCurrentData(4, kJson, document(false)));
    // A header that claims a payload above the 20 MiB limit.
    KPallexPublicData store(KPallexUtils::dataDir(), static_cast<int>(kProjectId));
    QFile file(store.currentFilePath(DataFileKind::Config));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(24));
    uchar length[4];
    qToLittleEndian<quint32>(20971521, length);
    ASSERT_EQ(file.write(reinterpret_cast<const char *>(length), 4), 4);
    file.close();

    startReply();
    const QList<QJsonObject> checks = eventsNamed("kpallex_file_load_verify");
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(field(checks[0], "probe_version"), "4");
    EXPECT_EQ(field(checks[0], "data_size"), "20971521");
    EXPECT_EQ(field(checks[0], "is_verified_pass"), "0");
    EXPECT_EQ(field(checks[0], "is_probe_with_new_data"), "0");
    EXPECT_FALSE(QFile::exists(store.currentFilePath(DataFileKind::Config)));
}

TEST_F(RunEvents, AStartThatFindsANewFileReportsIt)
{
    ASSERT_TRUE(replytest::writeData(DataFileKind::Config, 6, false, kJson, document(true)));
    startReply();
    const QList<QJsonObject> checks = eventsNamed("kpallex_file_load_verify");
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(field(checks[0], "probe_version"), "6");
    EXPECT_EQ(field(checks[0], "is_probe_with_new_data"), "1");
    EXPECT_EQ(field(checks[0], "is_verified_pass"), "1");
}

TEST_F(RunEvents, AStartRemovesAnOversizedIdsFileAndReportsIt)
{
    QDir().mkpath(KPallexUtils::dataDir());
    QFile ids(KPallexUtils::dataDir() + KPallexUtils::idsFileName().arg(kProjectId));
    ASSERT_TRUE(ids.open(QIODevice::WriteOnly));
    ASSERT_EQ(ids.write(QByteArray(307201, '#')), 307201);
    ids.close();

    startReply();
    const QList<QJsonObject> removed = eventsNamed("kpallex_idsfile");
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(field(removed[0], "file_name"), "ids_v3_60.ini");
    EXPECT_EQ(field(removed[0], "file_size"), "307201");
    EXPECT_FALSE(ids.exists());
}

} // namespace
