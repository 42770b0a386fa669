// The events as the host's sink receives them: names, the forms of their values and the
// sampling scheme of each kind.
#include "TelemetryLines.h"
#include "TestEnvironment.h"
#include "engine/KPallexItem.h"
#include "foundation/KPallexConfig.h"
#include "telemetry/KPallexTlmEvents.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSettings>

#include <functional>
#include <map>
#include <string>

using namespace kpallex::test;

namespace {

using Mode = RequestParams::RequestMode;

// Rates at which every device reports whatever its hardware id (1000 is the default of the
// others); a rate above 1000 still means every device, so "tlm_pb" tells which setting an event
// was sampled by.
const std::map<QString, QVariant> kAllDevices = {
    {QStringLiteral("RightReportOfTlm"), 1500},
    {QStringLiteral("DownloadRequestProbability"), 1000},
    {QStringLiteral("ErrorReportOfTlm"), 1000},
    {QStringLiteral("DailyProbeTlmProbability"), 1000},
    {QStringLiteral("DiffExcProbability"), 1000},
    {QStringLiteral("OldFileExcProbability"), 1000},
};

// Every rate of kAllDevices, with overrides.
void loadRates(const std::map<QString, QVariant> &overrides = {})
{
    const QSharedPointer<QSettings> store = KPallexConfig::createSettingsStore();
    for (const auto &entry : kAllDevices)
        store->setValue(entry.first, entry.second);
    for (const auto &entry : overrides)
        store->setValue(entry.first, entry.second);
    store->sync();
    KPallexConfig(store).load();
}

KPallexItem item(bool testMode)
{
    KPallexItem project(60, 3600, QStringLiteral("0123456789"), QStringLiteral("9876543210"),
                        QStringLiteral("responseKey00000"), QStringLiteral("responseKeyTest0"),
                        QStringLiteral("fileKey000000000"), QStringLiteral("iv00000000000000"),
                        QStringLiteral("application/x-protobuf"));
    project.setTestMode(testMode);
    return project;
}

KPallexError error(KPallexError::Error code, int step, qint64 detail, const QString &text)
{
    KPallexError record;
    record.reset(step);
    record.setError(code, detail, text);
    return record;
}

struct EventCase
{
    const char *name;
    std::function<void()> post;
    QString event;
    int sampleBase;
    std::map<QString, QString> fields; // a subset of what the event must carry
    QStringList absent;
};

const std::vector<EventCase> &eventCases()
{
    static const std::vector<EventCase> cases = {
        {"RequestSucceeded",
         [] {
             RequestReport report(60, 7, KPallexError(), 120, 80, 300);
             reportRequestEvent(report, item(false), 3);
         },
         "kpallex_request",
         1000,
         {{"tlm_pb", "1"},
          {"client_ver", "6.0.0"},
          {"project_id", "60"},
          {"project_version", "7"},
          {"serial", "3"},
          {"error", "1"},
          {"step", "0"},
          {"probe_time", "120"},
          {"request_time", "80"},
          {"download_time", "300"},
          {"ids_expected_data_size", "0"},
          {"ids_actual_data_size", "0"},
          {"ids_encoding", ""},
          {"server_version", "v3"}},
         {"detail_error", "detail_error_text"}},
        {"RequestFailed",
         [] {
             RequestReport report(
                 60, 7, error(KPallexError::HttpError, 1, 429, "value of X-Retry-After is 600"), -1,
                 -1, -1);
             report.setIdsInfo(512, 0, QStringLiteral("gzip"));
             reportRequestEvent(report, item(false), 1);
         },
         "kpallex_request",
         1,
         {{"tlm_pb", "1000"},
          {"error", "19"},
          {"step", "1"},
          {"detail_error", "429"},
          {"detail_error_text", "value of X-Retry-After is 600"},
          {"ids_expected_data_size", "512"},
          {"ids_actual_data_size", "0"},
          {"ids_encoding", "gzip"},
          {"probe_time", "-1"}},
         {}},
        {"RequestWhoseStoringFailed",
         [] {
             RequestReport report(60, 7, KPallexError(), 0, 0, 0);
             report.setError(error(KPallexError::FileReplaceError, 5, 2, "replace failed"));
             reportRequestEvent(report, item(false), 1);
         },
         "kpallex_request",
         1,
         {{"tlm_pb", "1000"},
          {"error", "36"},
          {"step", "5"},
          {"detail_error", "2"},
          {"detail_error_text", "replace failed"}},
         {}},
        // The skv is key material: the event names which of the two texts the run used.
        {"RequestNamesTheSkvItUsed",
         [] { reportRequestEvent(RequestReport(60, 7, KPallexError(), 0, 0, 0), item(false), 1); },
         "kpallex_request",
         1000,
         {{"skv_ver", "(skv)"}},
         {}},
        {"RequestNamesTheTestSkvInTestMode",
         [] { reportRequestEvent(RequestReport(60, 7, KPallexError(), 0, 0, 0), item(true), 1); },
         "kpallex_request",
         1000,
         {{"skv_ver", "(skvTest)"}},
         {}},
        {"ConfigFailed",
         [] { reportConfigEvent(60, 7, false, 0, 429, 5, Mode::Polling); },
         "kpallex_config",
         1,
         {{"tlm_pb", "1000"},
          {"succeeded", "0"},
          {"config_version", "7"},
          {"error_code", "0"},
          {"status_code", "429"},
          {"request_reason", "5"},
          {"request_mode", "Polling"}},
         {}},
        {"ConfigSucceeded",
         [] { reportConfigEvent(60, 7, true, 0, 200, 3, Mode::MessageDriven); },
         "kpallex_config",
         1000,
         {{"tlm_pb", "1"}, {"succeeded", "1"}, {"request_mode", "MessageDriven"}},
         {}},
        {"IdsRequestSucceeded",
         [] {
             IdsRequestReport report;
             report.projectId = 60;
             report.localIdsVersion = 6;
             report.localConfigVersion = 6;
             report.remoteConfigVersion = 7;
             report.errorCode = "1";
             report.startPoint = "Probe";
             report.requestMode = "AccountChanged";
             report.requestUrl = "https://api/v3/ids?projectId=60";
             report.connectHost = "127.0.0.1";
             reportIdsRequestEvent(report);
         },
         "kpallex_ids_request",
         1000,
         {{"tlm_pb", "1"},
          {"local_ids_version", "6"},
          {"local_config_version", "6"},
          {"remote_config_version", "7"},
          {"error_code", "1"},
          {"start_point", "Probe"},
          {"request_mode", "AccountChanged"},
          {"request_url", "https://api/v3/ids?projectId=60"},
          {"connect_host", "127.0.0.1"}},
         {}},
        // Success is the text "1"; any other text, "01" included, is a failure.
        {"IdsRequestCodeTextOtherThanOne",
         [] {
             IdsRequestReport report;
             report.errorCode = "01";
             reportIdsRequestEvent(report);
         },
         "kpallex_ids_request",
         1,
         {{"tlm_pb", "1000"}, {"error_code", "01"}},
         {}},
        {"I18nDownloadFailed",
         [] {
             I18nDownloadExcReport report;
             report.downloadType = 8;
             report.secondChanced = true;
             report.isFallbackLangPack = false;
             report.projectId = 60;
             report.langVersion = 4;
             report.langRegion = "de_DE";
             report.errorCode = "25";
             report.detailError = "0";
             report.step = "7";
             reportI18nDownloadFileParsionExcEvent(report);
         },
         "kpallex_i18n_download_fileparsion_exc",
         1,
         {{"tlm_pb", "1000"},
          {"download_type", "8"},
          {"second_chanced", "1"},
          {"is_fallback_lang_pack", "0"},
          {"lang_version", "4"},
          {"lang_region", "de_DE"},
          {"error_code", "25"},
          {"detail_error", "0"},
          {"detail_error_text", ""},
          {"step", "7"}},
         {}},
        {"DownloadRequestOfAStartUpRun",
         [] {
             reportDownloadRequestEvent(60, 3, false, "https://cdn/full", "https://cdn/diff",
                                        "#probe_result_type#downloadrequest", (qint64(1) << 33) + 8,
                                        Mode::StartUp);
         },
         "kpallex_downloadrequest",
         1,
         {{"tlm_pb", "1000"},
          {"result_type", "3"},
          {"second_chanced", "0"},
          {"config_url", "https://cdn/full"},
          {"diff_url", "https://cdn/diff"},
          {"path", "#probe_result_type#downloadrequest"},
          {"target_config_ver", "8589934600"},
          {"request_mode", "StartUp"}},
         {}},
        // The same run's probe answer writes the mode as its number.
        {"ProbeResultOfAStartUpRun",
         [] {
             ProbeResultReport report;
             report.resultType = 2;
             report.projectId = 60;
             report.curConfigVersion = 7;
             report.latestConfigVersion = 8;
             report.langRegion = "en_US";
             reportProbeResultTypeEvent(report, static_cast<int>(Mode::StartUp));
         },
         "kpallex_probe_result_type",
         1,
         {{"tlm_pb", "1500"},
          {"result_type", "2"},
          {"cur_config_version", "7"},
          {"latest_config_version", "8"},
          {"cur_lang_version", "0"},
          {"latest_lang_version", "0"},
          {"lang_region", "en_US"},
          {"request_mode", "2"}},
         {}},
        {"DiffExcAtTheDefaultRate",
         [] {
             DiffExcReport report;
             report.projectId = 60;
             report.error = 25;
             report.applyResult = 12;
             report.diffAlgorithm = 1;
             report.expectedDiffAlgorithm = 2;
             report.secondChanced = true;
             report.resultType = 3;
             report.actualMd5 = "aa";
             report.expectedMd5 = "bb";
             report.patchMd5 = "cc";
             reportDiffExcEvent(report, "#probe_result_type#downloadrequest#diff_exc");
         },
         "kpallex_diff_exc",
         1,
         {{"tlm_pb", "1000"},
          {"error", "25"},
          {"apply_result", "12"},
          {"diff_algorithm", "1"},
          {"expected_diff_algorithm", "2"},
          {"second_chanced", "1"},
          {"result_type", "3"},
          {"actual_md5", "aa"},
          {"expected_md5", "bb"},
          {"patch_md5", "cc"},
          {"path", "#probe_result_type#downloadrequest#diff_exc"}},
         {}},
        {"LangProbeResultAtTheDefaultRate",
         [] {
             LangProbeResultReport report;
             report.projectId = 60;
             report.curLangVersion = 3;
             report.curLangRegion = "de_DE";
             report.latestLangVersion = 4;
             report.langCdnUrl = "https://cdn/lang";
             reportLangProbeResultTypeEvent(report);
         },
         "kpallex_lang_probe_result_type",
         1,
         {{"tlm_pb", "1000"},
          {"cur_lang_version", "3"},
          {"latest_lang_version", "4"},
          {"cur_lang_region", "de_DE"},
          {"lang_cdn_url", "https://cdn/lang"}},
         {}},
        // A good download is sampled by "RightReportOfTlm", a failed one by "ErrorReportOfTlm".
        {"FileParsionSucceeded",
         [] { reportFileParsionExcEvent(60, 1, 2, 8, false, 1, 0, "#file_parsion_exc"); },
         "kpallex_file_parsion_exc",
         1,
         {{"tlm_pb", "1500"},
          {"error_code", "1"},
          {"result_type", "2"},
          {"config_version", "8"},
          {"second_chanced", "0"},
          {"diff_error", "1"},
          {"diff_apply_result", "0"},
          {"path", "#file_parsion_exc"}},
         {}},
        {"FileParsionFailed",
         [] { reportFileParsionExcEvent(60, 12, 2, 8, true, 25, 12, "#file_parsion_exc"); },
         "kpallex_file_parsion_exc",
         1,
         {{"tlm_pb", "1000"}, {"error_code", "12"}, {"second_chanced", "1"}},
         {}},
        {"FileLoadVerify",
         [] {
             FileLoadVerifyReport report;
             report.projectId = 60;
             report.probeVersion = 8;
             report.idsVersion = 7;
             report.dataSize = 20971521;
             report.isProbeWithNewData = true;
             report.hasMatchedIds = true;
             report.isVerifiedPass = false;
             reportFileLoadVerifyEvent(report);
         },
         "kpallex_file_load_verify",
         1,
         {{"tlm_pb", "1000"},
          {"probe_version", "8"},
          {"ids_version", "7"},
          {"data_size", "20971521"},
          {"is_probe_with_new_data", "1"},
          {"has_mactched_ids", "1"},
          {"is_verified_pass", "0"}},
         {}},
        {"MsgError",
         [] {
             reportMsgErrorEvent({60, "ForcedUpdate", "MsgFieldNotFound", "no config_version"});
         },
         "kpallex_msgerror",
         1,
         {{"tlm_pb", "1000"},
          {"category", "ForcedUpdate"},
          {"error_code", "MsgFieldNotFound"},
          {"error_decription", "no config_version"}},
         {}},
        {"MsgDrivenRequest",
         [] {
             reportMsgDrivenRequestEvent({60, 7, 9, 9, "Ids", "ForcedUpdate"});
         },
         "kpallex_msgdrivenrequest",
         1,
         {{"tlm_pb", "1000"},
          {"start_point", "Ids"},
          {"category", "ForcedUpdate"},
          {"local_config_ver", "7"},
          {"msg_config_ver", "9"},
          {"remote_config_version", "9"}},
         {}},
        {"DailyProbe",
         [] { EXPECT_TRUE(reportProbeEvent(60)); },
         "kpallex_probe",
         1,
         {{"tlm_pb", "1000"}, {"project_id", "60"}, {"client_ver", "6.0.0"}},
         {}},
        {"IdsFileCarriesNoWeight",
         [] { reportIdsFileEvent(60, "ids_v3_60.ini", 307201); },
         "kpallex_idsfile",
         1,
         {{"project_id", "60"},
          {"client_ver", "6.0.0"},
          {"file_name", "ids_v3_60.ini"},
          {"file_size", "307201"}},
         {"tlm_pb"}},
    };
    return cases;
}

class EventTable : public ::testing::TestWithParam<EventCase>
{
protected:
    void SetUp() override
    {
        writeTelemetryHostConfig();
        loadRates();
    }
};

TEST_P(EventTable, SinkReceivesTheEventWithItsFieldsAndSampleBase)
{
    const EventCase &c = GetParam();
    c.post();
    const QList<QJsonObject> events = readTelemetryEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value("name").toString(), c.event);
    EXPECT_EQ(events[0].value("sampleBase").toInt(), c.sampleBase);
    const QJsonObject fields = events[0].value("fields").toObject();
    for (const auto &expected : c.fields) {
        ASSERT_TRUE(fields.contains(expected.first)) << expected.first.toStdString();
        EXPECT_EQ(fields.value(expected.first).toString(), expected.second)
            << expected.first.toStdString();
    }
    for (const QString &name : c.absent)
        EXPECT_FALSE(fields.contains(name)) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Events, EventTable, ::testing::ValuesIn(eventCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// A rate of 0 leaves every device out of the sample, whatever its hardware id.
TEST(KPallexTlmEvents, ClientSampledEventsOutsideTheSamplePostNothing)
{
    writeTelemetryHostConfig();
    loadRates({{QStringLiteral("DailyProbeTlmProbability"), 0},
               {QStringLiteral("DiffExcProbability"), 0},
               {QStringLiteral("OldFileExcProbability"), 0},
               {QStringLiteral("ErrorReportOfTlm"), 0}});
    EXPECT_FALSE(reportProbeEvent(60)) << "the daily gate must not record the day";
    reportDiffExcEvent(DiffExcReport(), QString());
    reportLangProbeResultTypeEvent(LangProbeResultReport());
    reportIdsFileEvent(60, QStringLiteral("ids_v3_60.ini"), 307201);
    reportFileParsionExcEvent(60, 12, 2, 8, false, 1, 0, QString());
    // Host and fixed events are always sent.
    reportMsgErrorEvent(MsgErrorReport());
    const QList<QJsonObject> events = readTelemetryEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value("name").toString(), "kpallex_msgerror");
}

// The daily gate records the day only for an event that reached the host.
TEST(KPallexTlmEvents, DailyProbeOfASampledDeviceWithoutASinkIsNotTakenForPosted)
{
    writeTelemetryHostConfig({QStringLiteral("dirs/frameworks=") + makeDir("empty")});
    loadRates();
    EXPECT_FALSE(reportProbeEvent(60));
}

} // namespace
