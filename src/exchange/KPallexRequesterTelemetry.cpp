// The requester's telemetry: the records it fills from the run in flight and the daily probe
// gate.
#include "exchange/KPallexRequester.h"

#include "KPallexError.h"
#include "engine/KPallexItem.h"
#include "engine/KPallexReplyHandler.h"
#include "engine/PushMessage.h"
#include "exchange/KPallexResponseRecords.h"
#include "foundation/KPallexConfig.h"
#include "store/KPallexModuleIdListData.h"
#include "store/KPallexPublicData.h"
#include "telemetry/KPallexTlmEvents.h"

#include <tolk/tolk.h>

#include <QDate>

void KPallexRequester::reportDailyProbe(qint64 projectId)
{
    if (!m_owner)
        return;
    const QSharedPointer<KPallexConfig> config = m_owner->config().toStrongRef();
    if (!config)
        return;
    const QDate today = QDate::currentDate();
    if (today == m_lastProbeCheckDate)
        return;
    const QDate last = config->lastProbeDate();
    m_lastProbeCheckDate = last;
    if (last.isValid() && today <= last)
        return;
    const QDate lastLoad = config->lastDllLoadDate();
    if (!lastLoad.isValid() || lastLoad < today)
        config->setLastDllLoadDate(today);
    // A device outside the sample records no day: the next process or day asks again.
    if (reportProbeEvent(projectId))
        config->setLastProbeDate(today);
    m_lastProbeCheckDate = today;
}

void KPallexRequester::reportProbeResult(const ProbeResult &result)
{
    if (!m_owner)
        return;
    const KPallexPublicData *store = m_owner->publicData();
    const KPallexPublicData *language = m_langPackMode ? m_owner->currentI18nData() : nullptr;
    ProbeResultReport report;
    report.resultType = result.retType;
    report.projectId = m_owner->item().id();
    report.curConfigVersion = store ? store->newDataVersion() : 0;
    report.latestConfigVersion = result.ver;
    report.curLangVersion = language ? language->newDataVersion() : 0;
    report.latestLangVersion = language ? result.i18nVer : 0;
    report.langRegion = tolk::i18n::uiLanguage(true);
    reportProbeResultTypeEvent(report, static_cast<int>(m_params.m_requestMode));
}

void KPallexRequester::reportDiffExc()
{
    const KPallexPublicData *store = m_owner ? m_owner->publicData() : nullptr;
    if (!store)
        return;
    DiffExcReport report;
    report.projectId = m_owner->item().id();
    report.oldFileVersion = store->oldDataVersion();
    report.curConfigVersion = m_curConfigVersion;
    report.latestConfigVersion = m_latestConfigVersion;
    report.diffAlgorithm = m_diffAlgorithm;
    report.expectedDiffAlgorithm = m_expectedDiffAlgorithm;
    report.error = m_diffError;
    report.applyResult = m_applyResult;
    report.probeUrl = m_probeUrl;
    report.configUrl = m_configUrl;
    report.diffUrl = m_diffUrl;
    report.actualMd5 = m_actualMd5;
    report.expectedMd5 = m_expectedMd5;
    report.patchMd5 = m_patchMd5;
    report.secondChanced = m_secondChanced;
    report.resultType = m_resultType;
    reportDiffExcEvent(report, m_path);
}

void KPallexRequester::reportI18nDownloadExc(const KPallexError &error)
{
    if (!m_owner)
        return;
    I18nDownloadExcReport report;
    report.downloadType = static_cast<qint32>(m_state);
    report.secondChanced = m_langSecondChanced;
    report.isFallbackLangPack = m_langProbed;
    report.projectId = m_owner->item().id();
    report.langVersion = m_langData.version;
    report.langRegion = tolk::i18n::uiLanguage(true);
    report.errorCode = QString::number(error.code());
    report.detailError = QString::number(error.detail());
    report.detailErrorText = error.text();
    report.step = QString::number(error.step());
    reportI18nDownloadFileParsionExcEvent(report);
}

void KPallexRequester::reportIdsRequest(qint64 remoteVersion, const KPallexError &error,
                                        const ResponseInfo &info)
{
    const KPallexPublicData *store = m_owner ? m_owner->publicData() : nullptr;
    const KPallexModuleIdListData *ids = m_owner ? m_owner->idsData() : nullptr;
    if (!store || !ids)
        return;
    IdsRequestReport report;
    report.projectId = m_owner->item().id();
    report.localIdsVersion = ids->version();
    report.localConfigVersion = store->oldDataVersion();
    report.remoteConfigVersion = remoteVersion;
    report.errorCode = QString::number(error.code());
    report.startPoint = RequestParams::keyName(m_params.m_startPoint);
    report.requestMode = RequestParams::keyName(m_params.m_requestMode);
    report.requestUrl = buildQueryUrl(info);
    report.connectHost = info.peerAddress;
    reportIdsRequestEvent(report);
}

void KPallexRequester::reportMsgDrivenRequest(RequestParams::StartPoint point)
{
    if (m_params.m_requestMode != RequestParams::RequestMode::MessageDriven ||
        m_params.m_startPoint != point)
        return;
    MsgDrivenRequestReport report;
    report.projectId = m_params.m_projectId;
    report.localConfigVer = m_params.m_configVersion;
    report.msgConfigVer = m_params.m_msgConfigVersion;
    report.remoteConfigVersion = m_configData.version;
    report.startPoint = RequestParams::keyName(point);
    report.category =
        PushMessage::categoryName(static_cast<PushMessage::Category>(m_params.m_category));
    reportMsgDrivenRequestEvent(report);
}
