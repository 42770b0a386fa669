#include "telemetry/KPallexTlmEvents.h"

#include "KPallexExport.h"
#include "engine/KPallexItem.h"
#include "foundation/KPallexConfig.h"
#include "foundation/KPallexUtils.h"
#include "telemetry/KPallexTlmSampling.h"
#include "telemetry/KPallexTlmSink.h"

namespace {

const QString kTlmPb = QStringLiteral("tlm_pb");
const QString kClientVer = QStringLiteral("client_ver");
const QString kProjectId = QStringLiteral("project_id");

constexpr int kClientSampleBase = 1;
constexpr int kFixedSampleBase = 1;
constexpr int kHostSuccessSampleBase = 1000;
constexpr int kHostFailureSampleBase = 1;

QString number(qint64 value)
{
    return QString::number(value);
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Client scheme: whether this device reports at the rate. A rate beyond the int range means
// every device, as 1000 does.
bool sampled(qint64 rate)
{
    return randomHit(static_cast<int>(qBound<qint64>(0, rate, 1000)));
}

// The fields every event but "kpallex_idsfile" starts with.
TlmFields commonFields(const QString &tlmPb, qint64 projectId)
{
    return {{kTlmPb, tlmPb}, {kClientVer, getVersion()}, {kProjectId, number(projectId)}};
}

TlmFields clientFields(qint64 rate, qint64 projectId)
{
    return commonFields(number(rate), projectId);
}

TlmFields fixedFields(qint64 projectId)
{
    return commonFields(QStringLiteral("1000"), projectId);
}

TlmFields hostFields(bool succeeded, qint64 projectId)
{
    return commonFields(succeeded ? QStringLiteral("1") : QStringLiteral("1000"), projectId);
}

int hostSampleBase(bool succeeded)
{
    return succeeded ? kHostSuccessSampleBase : kHostFailureSampleBase;
}

// The form of the project's skv the events carry: which of the two texts the run used, never
// the text itself, which is key material of the deployment.
QString skvRole(const KPallexItem &item)
{
    if (item.skv().isEmpty())
        return QString();
    return item.testMode() ? QStringLiteral("(skvTest)") : QStringLiteral("(skv)");
}

} // namespace

void reportConfigEvent(qint64 projectId, qint64 configVersion, bool succeeded, int errorCode,
                       int statusCode, int requestReason, RequestParams::RequestMode requestMode)
{
    TlmFields fields = hostFields(succeeded, projectId);
    fields.insert(QStringLiteral("config_version"), number(configVersion));
    fields.insert(QStringLiteral("succeeded"), flag(succeeded));
    fields.insert(QStringLiteral("error_code"), number(errorCode));
    fields.insert(QStringLiteral("status_code"), number(statusCode));
    fields.insert(QStringLiteral("request_reason"), number(requestReason));
    fields.insert(QStringLiteral("request_mode"), RequestParams::keyName(requestMode));
    postTlmEvent(QStringLiteral("kpallex_config"), fields, hostSampleBase(succeeded));
}

void reportFileLoadVerifyEvent(const FileLoadVerifyReport &report)
{
    TlmFields fields = fixedFields(report.projectId);
    fields.insert(QStringLiteral("probe_version"), number(report.probeVersion));
    fields.insert(QStringLiteral("is_probe_with_new_data"), flag(report.isProbeWithNewData));
    fields.insert(QStringLiteral("has_mactched_ids"), flag(report.hasMatchedIds));
    fields.insert(QStringLiteral("ids_version"), number(report.idsVersion));
    fields.insert(QStringLiteral("data_size"), number(report.dataSize));
    fields.insert(QStringLiteral("is_verified_pass"), flag(report.isVerifiedPass));
    postTlmEvent(QStringLiteral("kpallex_file_load_verify"), fields, kFixedSampleBase);
}

void reportDiffExcEvent(const DiffExcReport &report, const QString &path)
{
    const qint64 rate = KPallexConfig::diffExcProbability();
    if (!sampled(rate))
        return;
    TlmFields fields = clientFields(rate, report.projectId);
    fields.insert(QStringLiteral("error"), number(report.error));
    fields.insert(QStringLiteral("apply_result"), number(report.applyResult));
    fields.insert(QStringLiteral("probe_url"), report.probeUrl);
    fields.insert(QStringLiteral("config_url"), report.configUrl);
    fields.insert(QStringLiteral("diff_url"), report.diffUrl);
    fields.insert(QStringLiteral("actual_md5"), report.actualMd5);
    fields.insert(QStringLiteral("expected_md5"), report.expectedMd5);
    fields.insert(QStringLiteral("patch_md5"), report.patchMd5);
    fields.insert(QStringLiteral("diff_algorithm"), number(report.diffAlgorithm));
    fields.insert(QStringLiteral("expected_diff_algorithm"), number(report.expectedDiffAlgorithm));
    fields.insert(QStringLiteral("old_file_version"), number(report.oldFileVersion));
    fields.insert(QStringLiteral("cur_config_version"), number(report.curConfigVersion));
    fields.insert(QStringLiteral("latest_config_version"), number(report.latestConfigVersion));
    fields.insert(QStringLiteral("result_type"), number(report.resultType));
    fields.insert(QStringLiteral("second_chanced"), flag(report.secondChanced));
    fields.insert(QStringLiteral("path"), path);
    postTlmEvent(QStringLiteral("kpallex_diff_exc"), fields, kClientSampleBase);
}

void reportDownloadRequestEvent(qint64 projectId, int resultType, bool secondChanced,
                                const QString &configUrl, const QString &diffUrl,
                                const QString &path, qint64 targetConfigVer,
                                RequestParams::RequestMode requestMode)
{
    const qint64 rate = KPallexConfig::downloadRequestProbability();
    if (!sampled(rate))
        return;
    TlmFields fields = clientFields(rate, projectId);
    fields.insert(QStringLiteral("result_type"), number(resultType));
    fields.insert(QStringLiteral("second_chanced"), flag(secondChanced));
    fields.insert(QStringLiteral("config_url"), configUrl);
    fields.insert(QStringLiteral("diff_url"), diffUrl);
    fields.insert(QStringLiteral("path"), path);
    fields.insert(QStringLiteral("target_config_ver"), number(targetConfigVer));
    fields.insert(QStringLiteral("request_mode"), RequestParams::keyName(requestMode));
    postTlmEvent(QStringLiteral("kpallex_downloadrequest"), fields, kClientSampleBase);
}

void reportFileParsionExcEvent(qint64 projectId, int errorCode, int resultType,
                               qint64 configVersion, bool secondChanced, int diffError,
                               int diffApplyResult, const QString &path)
{
    const qint64 rate = errorCode == 1 ? qint64(KPallexConfig::rightReportOfTlm())
                                       : qint64(KPallexConfig::errorReportOfTlm());
    if (!sampled(rate))
        return;
    TlmFields fields = clientFields(rate, projectId);
    fields.insert(QStringLiteral("error_code"), number(errorCode));
    fields.insert(QStringLiteral("result_type"), number(resultType));
    fields.insert(QStringLiteral("second_chanced"), flag(secondChanced));
    fields.insert(QStringLiteral("config_version"), number(configVersion));
    fields.insert(QStringLiteral("diff_error"), number(diffError));
    fields.insert(QStringLiteral("diff_apply_result"), number(diffApplyResult));
    fields.insert(QStringLiteral("path"), path);
    postTlmEvent(QStringLiteral("kpallex_file_parsion_exc"), fields, kClientSampleBase);
}

void reportI18nDownloadFileParsionExcEvent(const I18nDownloadExcReport &report)
{
    const bool succeeded = report.errorCode == QLatin1String("1");
    TlmFields fields = hostFields(succeeded, report.projectId);
    fields.insert(QStringLiteral("download_type"), number(report.downloadType));
    fields.insert(QStringLiteral("second_chanced"), flag(report.secondChanced));
    fields.insert(QStringLiteral("lang_version"), number(report.langVersion));
    fields.insert(QStringLiteral("lang_region"), report.langRegion);
    fields.insert(QStringLiteral("error_code"), report.errorCode);
    fields.insert(QStringLiteral("detail_error"), report.detailError);
    fields.insert(QStringLiteral("detail_error_text"), report.detailErrorText);
    fields.insert(QStringLiteral("step"), report.step);
    fields.insert(QStringLiteral("is_fallback_lang_pack"), flag(report.isFallbackLangPack));
    postTlmEvent(QStringLiteral("kpallex_i18n_download_fileparsion_exc"), fields,
                 hostSampleBase(succeeded));
}

void reportIdsRequestEvent(const IdsRequestReport &report)
{
    const bool succeeded = report.errorCode == QLatin1String("1");
    TlmFields fields = hostFields(succeeded, report.projectId);
    fields.insert(QStringLiteral("local_ids_version"), number(report.localIdsVersion));
    fields.insert(QStringLiteral("local_config_version"), number(report.localConfigVersion));
    fields.insert(QStringLiteral("remote_config_version"), number(report.remoteConfigVersion));
    fields.insert(QStringLiteral("error_code"), report.errorCode);
    fields.insert(QStringLiteral("start_point"), report.startPoint);
    fields.insert(QStringLiteral("request_mode"), report.requestMode);
    fields.insert(QStringLiteral("request_url"), report.requestUrl);
    fields.insert(QStringLiteral("connect_host"), report.connectHost);
    postTlmEvent(QStringLiteral("kpallex_ids_request"), fields, hostSampleBase(succeeded));
}

void reportRequestEvent(const RequestReport &report, const KPallexItem &item, qint64 serial)
{
    const KPallexError &error = report.error();
    const bool succeeded = !error.hasError();
    TlmFields fields = hostFields(succeeded, report.projectId());
    fields.insert(QStringLiteral("project_version"), number(report.projectVersion()));
    fields.insert(QStringLiteral("serial"), number(serial));
    fields.insert(QStringLiteral("error"), number(error.code()));
    fields.insert(QStringLiteral("ids_encoding"), report.idsEncoding());
    if (!succeeded) {
        fields.insert(QStringLiteral("detail_error"), number(error.detail()));
        fields.insert(QStringLiteral("detail_error_text"), error.text());
    }
    fields.insert(QStringLiteral("step"), number(error.step()));
    fields.insert(QStringLiteral("plugin_ver"), KPallexUtils::moduleVersion());
    fields.insert(QStringLiteral("probe_time"), number(report.probeTime()));
    fields.insert(QStringLiteral("request_time"), number(report.requestTime()));
    fields.insert(QStringLiteral("download_time"), number(report.downloadTime()));
    fields.insert(QStringLiteral("ids_expected_data_size"), number(report.idsExpectedSize()));
    fields.insert(QStringLiteral("ids_actual_data_size"), number(report.idsActualSize()));
    fields.insert(QStringLiteral("server_version"), KPallexUtils::apiVersion());
    fields.insert(QStringLiteral("skv_ver"), skvRole(item));
    postTlmEvent(QStringLiteral("kpallex_request"), fields, hostSampleBase(succeeded));
}

void reportLangProbeResultTypeEvent(const LangProbeResultReport &report)
{
    const qint64 rate = KPallexConfig::diffExcProbability();
    if (!sampled(rate))
        return;
    TlmFields fields = clientFields(rate, report.projectId);
    fields.insert(QStringLiteral("cur_lang_version"), number(report.curLangVersion));
    fields.insert(QStringLiteral("latest_lang_version"), number(report.latestLangVersion));
    fields.insert(QStringLiteral("cur_lang_region"), report.curLangRegion);
    fields.insert(QStringLiteral("lang_cdn_url"), report.langCdnUrl);
    postTlmEvent(QStringLiteral("kpallex_lang_probe_result_type"), fields, kClientSampleBase);
}

void reportMsgErrorEvent(const MsgErrorReport &report)
{
    TlmFields fields = fixedFields(report.projectId);
    fields.insert(QStringLiteral("category"), report.category);
    fields.insert(QStringLiteral("error_code"), report.errorCode);
    fields.insert(QStringLiteral("error_decription"), report.errorDescription);
    postTlmEvent(QStringLiteral("kpallex_msgerror"), fields, kFixedSampleBase);
}

void reportMsgDrivenRequestEvent(const MsgDrivenRequestReport &report)
{
    TlmFields fields = fixedFields(report.projectId);
    fields.insert(QStringLiteral("start_point"), report.startPoint);
    fields.insert(QStringLiteral("category"), report.category);
    fields.insert(QStringLiteral("local_config_ver"), number(report.localConfigVer));
    fields.insert(QStringLiteral("msg_config_ver"), number(report.msgConfigVer));
    fields.insert(QStringLiteral("remote_config_version"), number(report.remoteConfigVersion));
    postTlmEvent(QStringLiteral("kpallex_msgdrivenrequest"), fields, kFixedSampleBase);
}

bool reportProbeEvent(qint64 projectId)
{
    const qint64 rate = KPallexConfig::dailyProbeTlmProbability();
    if (!sampled(rate))
        return false;
    return postTlmEvent(QStringLiteral("kpallex_probe"), clientFields(rate, projectId),
                        kClientSampleBase);
}

void reportProbeResultTypeEvent(const ProbeResultReport &report, int requestMode)
{
    const qint64 rate = KPallexConfig::rightReportOfTlm();
    if (!sampled(rate))
        return;
    TlmFields fields = clientFields(rate, report.projectId);
    fields.insert(QStringLiteral("cur_config_version"), number(report.curConfigVersion));
    fields.insert(QStringLiteral("latest_config_version"), number(report.latestConfigVersion));
    fields.insert(QStringLiteral("result_type"), number(report.resultType));
    fields.insert(QStringLiteral("cur_lang_version"), number(report.curLangVersion));
    fields.insert(QStringLiteral("latest_lang_version"), number(report.latestLangVersion));
    fields.insert(QStringLiteral("lang_region"), report.langRegion);
    fields.insert(QStringLiteral("request_mode"), number(requestMode));
    postTlmEvent(QStringLiteral("kpallex_probe_result_type"), fields, kClientSampleBase);
}

void reportIdsFileEvent(qint64 projectId, const QString &fileName, qint64 fileSize)
{
    if (!sampled(KPallexConfig::oldFileExcProbability()))
        return;
    const TlmFields fields{{kClientVer, getVersion()},
                           {kProjectId, number(projectId)},
                           {QStringLiteral("file_name"), fileName},
                           {QStringLiteral("file_size"), number(fileSize)}};
    postTlmEvent(QStringLiteral("kpallex_idsfile"), fields, kClientSampleBase);
}
