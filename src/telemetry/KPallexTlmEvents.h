#pragma once
// The module's fourteen telemetry events, one builder each. A builder decides whether the event
// is sent (sampling), fills its fields and posts it to the host's sink. Every value is a text:
// numbers in decimal, bools as "0" or "1".
//
// Three sampling schemes. Client: sent only by the devices that a rate setting selects (the
// builder returns before building anything otherwise); "tlm_pb" carries the rate, the sample
// base is 1. Host: always sent; "tlm_pb" is "1" with sample base 1000 on success, "1000" with
// sample base 1 on failure. Fixed: always sent, "tlm_pb" "1000", sample base 1.
//
// Builders run on their caller's thread and share only the settings getters and the sink and
// seed of the sampling.
#include "exchange/KPallexRequestParams.h"
#include "telemetry/KPallexRequestReport.h"
#include "telemetry/KPallexTlmReports.h"

#include <QString>
#include <QtGlobal>

class KPallexItem;

// "kpallex_config", host scheme: an answer to an ids request.
void reportConfigEvent(qint64 projectId, qint64 configVersion, bool succeeded, int errorCode,
                       int statusCode, int requestReason, RequestParams::RequestMode requestMode);
// "kpallex_file_load_verify", fixed.
void reportFileLoadVerifyEvent(const FileLoadVerifyReport &report);
// "kpallex_diff_exc", client scheme at "DiffExcProbability".
void reportDiffExcEvent(const DiffExcReport &report, const QString &path);
// "kpallex_downloadrequest", client scheme at "DownloadRequestProbability".
void reportDownloadRequestEvent(qint64 projectId, int resultType, bool secondChanced,
                                const QString &configUrl, const QString &diffUrl,
                                const QString &path, qint64 targetConfigVer,
                                RequestParams::RequestMode requestMode);
// "kpallex_file_parsion_exc", client scheme at "RightReportOfTlm" for error code 1, else at
// "ErrorReportOfTlm".
void reportFileParsionExcEvent(qint64 projectId, int errorCode, int resultType,
                               qint64 configVersion, bool secondChanced, int diffError,
                               int diffApplyResult, const QString &path);
// "kpallex_i18n_download_fileparsion_exc", host scheme: success when the error code text is "1".
void reportI18nDownloadFileParsionExcEvent(const I18nDownloadExcReport &report);
// "kpallex_ids_request", host scheme: success when the error code text is "1".
void reportIdsRequestEvent(const IdsRequestReport &report);
// "kpallex_request", host scheme: success when the report's error has no error. "detail_error"
// and "detail_error_text" are sent only with an error. serial is the reply's count of armed
// request timers.
void reportRequestEvent(const RequestReport &report, const KPallexItem &item, qint64 serial);
// "kpallex_lang_probe_result_type", client scheme at "DiffExcProbability".
void reportLangProbeResultTypeEvent(const LangProbeResultReport &report);
// "kpallex_msgerror", fixed.
void reportMsgErrorEvent(const MsgErrorReport &report);
// "kpallex_msgdrivenrequest", fixed.
void reportMsgDrivenRequestEvent(const MsgDrivenRequestReport &report);
// "kpallex_probe", client scheme at "DailyProbeTlmProbability". True only when a sink took the
// event: false when this device is not in the sample or no sink was found, so a day on which
// nothing reached the host is not recorded as reported.
bool reportProbeEvent(qint64 projectId);
// "kpallex_probe_result_type", client scheme at "RightReportOfTlm". requestMode is written as
// its number.
void reportProbeResultTypeEvent(const ProbeResultReport &report, int requestMode);
// "kpallex_idsfile", client scheme at "OldFileExcProbability", without "tlm_pb".
void reportIdsFileEvent(qint64 projectId, const QString &fileName, qint64 fileSize);
