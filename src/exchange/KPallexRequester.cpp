#include "exchange/KPallexRequester.h"

#include "KPallexError.h"
#include "engine/KPallexItem.h"
#include "engine/KPallexReplyHandler.h"
#include "exchange/network/INetworkReply.h"
#include "foundation/KPallexLog.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexDataImpl.h"
#include "store/KPallexI18nImpl.h"
#include "telemetry/KPallexRequestReport.h"
#include "xprocess/KPallexProcessNotify.h"

KPallexRequester::KPallexRequester(const QWeakPointer<INetworkManager> &networkManager,
                                   QWeakPointer<KPallexConfig> config, KPallexReplyHandler *owner)
    : m_networkManager(networkManager), m_owner(owner), m_config(config),
      m_langPackMode(KPallexUtils::isLangPackMode())
{
}

KPallexRequester::~KPallexRequester() = default;

void KPallexRequester::resetForRun(const RequestParams &params)
{
    m_probeTime = -1;
    m_requestTime = -1;
    m_downloadTime = -1;
    m_configData.clear();
    m_configData.setVersion(params.m_configVersion);
    m_filters.clear();
    m_probeUrl.clear();
    m_configUrl.clear();
    m_diffUrl.clear();
    m_applyResult = 0;
    m_resultType = 2;
    m_expectedDiffAlgorithm = 0;
    m_expectedMd5.clear();
    m_actualMd5.clear();
    m_patchMd5.clear();
    m_secondChanced = false;
    m_compressed = false;
    m_path.clear();
    m_curConfigVersion = params.m_configVersion;
    m_latestConfigVersion = 0;
    m_langUrl.clear();
    m_langDiffUrl.clear();
    m_langMd5.clear();
    m_latestLangVersion = 0;
    m_curLangVersion = m_langPackMode ? params.m_langVersion : 0;
    m_langSecondChanced = false;
    m_idsExpectedSize = 0;
    m_idsActualSize = 0;
    m_responseHeaders.clear();
    m_params.reset();
    m_params.copyFrom(params);
    // The language record keeps its bytes: they are the base of a language patch.
    if (m_langPackMode)
        m_langData.setVersion(params.m_langVersion);
}

void KPallexRequester::finish()
{
    m_state = RequesterState::Idle;
    m_sentSerial = 0;
}

void KPallexRequester::failRun(const KPallexError &failure)
{
    KPallexError error = stageRecord();
    error.setError(static_cast<KPallexError::Error>(failure.code()), failure.detail(),
                   failure.text());
    onRequestCompelete(m_owner, error, 0);
}

RequestReport KPallexRequester::runReport(const KPallexError &error) const
{
    RequestReport report(m_owner ? m_owner->item().id() : 0, m_configData.version, error,
                         m_probeTime, m_requestTime, m_downloadTime);
    report.setIdsInfo(m_idsExpectedSize, m_idsActualSize, contentEncoding(m_responseHeaders));
    return report;
}

bool parseRetryAfter(const QVariantMap &headers, qint64 *value, QString *note)
{
    const QString name = QStringLiteral("X-Retry-After");
    const QVariant header = findHeader(headers, name);
    if (!header.isValid()) {
        *note = QStringLiteral("%1 is missing").arg(name);
        return false;
    }
    bool ok = false;
    const qint64 number = header.toLongLong(&ok);
    if (!ok) {
        *note = QStringLiteral("value of %1 is of invalid type - %2").arg(name, header.toString());
        return false;
    }
    *note = QStringLiteral("value of %1 is %2").arg(name).arg(number);
    if (number < 0)
        return false;
    *value = number;
    return true;
}

void KPallexRequester::onHttpError(INetworkReply *reply, KPallexReplyHandler *owner)
{
    if (!owner || !reply)
        return;
    const qint64 projectId = owner->item().id();
    if (m_langPackMode) {
        if (m_state == RequesterState::DownloadingLangPatch && !m_langUrl.isEmpty()) {
            download(projectId, m_langUrl, m_langMd5, true, 1);
            return;
        }
        if (m_state == RequesterState::DownloadingLangPack && !m_langProbed) {
            langProbe(true);
            return;
        }
    }
    const QString tag = QStringLiteral("KPallexRequester::onHttpError");
    const int status = reply->statusCode();
    KPallexError error = stageRecord();
    QString note;
    qint64 interval = owner->item().interval();
    // Without the shared state there is no flow-control window: the run still ends.
    KPallexProcessNotify *notify = owner->processNotify();
    if (notify) {
        const bool elapsed = notify->isFlowControlElapsed(projectId);
        logInfo(projectId, tag,
                QStringLiteral("flowControl is %1")
                    .arg(elapsed ? QStringLiteral("true") : QStringLiteral("false")));
        qint64 retryAfter = 0;
        if (m_state == RequesterState::RequestingIds && status == 429 &&
            parseRetryAfter(reply->headers(), &retryAfter, &note) && elapsed) {
            interval = qMin(interval, retryAfter);
            notify->markFlowControlTime(projectId);
            logInfo(projectId, tag, QStringLiteral("update interval to X-Retry-After"));
        }
    }
    error.setError(KPallexError::HttpError, status, note);
    logError(projectId, tag, error);
    if (fallBackFromUnfetchedPatch(error))
        return;
    logInfo(projectId, tag, QStringLiteral("update and save interval %1").arg(interval));
    onRequestCompelete(owner, error, interval);
}

void KPallexRequester::onRequestCompelete(KPallexReplyHandler *owner, const KPallexError &error,
                                          qint64 interval)
{
    if (!owner)
        return;
    // Idle before the owner hears of the end: a run it starts from there must find it so.
    m_state = RequesterState::Idle;
    m_sentSerial = 0;
    const qint64 projectId = owner->item().id();
    finishWithError(owner, KPallexDataImpl(projectId, QString()), KPallexI18nImpl(), error,
                    interval);
    if (error.hasError())
        logError(projectId, QStringLiteral("KPallexRequester::onRequestCompelete"), error);
}

qint64 KPallexRequester::nextInterval(KPallexReplyHandler *owner, qint64 failureInterval) const
{
    if (m_params.m_requestMode == RequestParams::RequestMode::StartUp)
        return KPallexUtils::randomInterval();
    return failureInterval > 0 ? failureInterval : owner->item().interval();
}

void KPallexRequester::finishWithError(KPallexReplyHandler *owner, const KPallexData &data,
                                       const KPallexI18n &translations, const KPallexError &error,
                                       qint64 interval)
{
    const qint64 next = nextInterval(owner, interval);
    m_params.reset();
    RequestReport report = runReport(error);
    // The owner may start the next run from inside onFinished, which resets these members: it
    // gets its own (shared, not deep) copies.
    const QVariantMap filters = m_filters;
    const VersionedData config = m_configData;
    const QList<qint64> ids = m_ids;
    owner->onFinished(filters, config, ids, report, data, translations, next);
}
