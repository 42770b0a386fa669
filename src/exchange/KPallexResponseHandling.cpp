// The answers of the service: the common entry that sorts out failures and reads the shared
// headers, the probe and ids answers, the hand-over of the probe stage and the final resolution.
#include "exchange/KPallexRequester.h"

#include "KPallexError.h"
#include "engine/KPallexItem.h"
#include "engine/KPallexReplyHandler.h"
#include "exchange/KPallexResolveData.h"
#include "exchange/network/INetworkReply.h"
#include "exchange/network/INetworkRequest.h"
#include "foundation/KPallexConfig.h"
#include "foundation/KPallexLog.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexDataImpl.h"
#include "store/KPallexI18nImpl.h"
#include "store/KPallexPublicData.h"
#include "telemetry/KPallexTlmEvents.h"

#include <platform/SystemStatus.h>
#include <tolk/tolk.h>

namespace {

const QString kOnNetworkFinished = QStringLiteral("KPallexRequester::onNetworkFinished");
const QString kOnProbe = QStringLiteral("KPallexRequester::onProbe");

// Separates the answers that must bring an Etag from the others. For the three states named here
// onNetworkFinished() demands the digest and keeps the remembered format; for the remaining ones
// it works the format out from Content-Type.
bool isDownloadState(RequesterState state)
{
    return state == RequesterState::DownloadingConfig ||
           state == RequesterState::DownloadingLangPack ||
           state == RequesterState::DownloadingLangPatch;
}

// Quotes, blanks and the line end some servers leave in the value are not part of the digest.
QString strippedEtag(QString etag)
{
    // Works on its own copy, so the header map keeps the raw value. The characters go wherever
    // they stand, not just at the ends: "9f2c" in quotes followed by CR LF becomes 9f2c, which
    // verifyEtag() can compare with a bare hexadecimal MD5.
    etag.remove(QLatin1Char(' '));
    etag.remove(QLatin1Char('"'));
    etag.remove(QStringLiteral("\r\n"));
    return etag;
}

// The body may be wrapped (encryption padding) around a document of the size limit.
constexpr qint64 kBodySlack = 64 * 1024;

} // namespace

// The number an error record carries to tell in which phase the run failed. Probing and Idle share
// the 0 of the default branch, so a new state that is not added here is reported like a
// configuration probe.
int requesterStage(RequesterState state)
{
    switch (state) {
    case RequesterState::RequestingIds:
        return 1;
    case RequesterState::DownloadingConfig:
        return 2;
    case RequesterState::ConfigDownloadFailed:
        return 4;
    case RequesterState::Resolving:
        return 5;
    case RequesterState::DownloadingLangPack:
        return 6;
    case RequesterState::DownloadingLangPatch:
        return 7;
    case RequesterState::ProbingLangPack:
        return 9;
    default:
        return 0;
    }
}

// A fresh record stamped with the stage of the current state. The state is read at the moment of
// the call, so whoever changes m_state for the sake of the report has to do it first, as the
// network failure branch and resolveAndFinish() do.
KPallexError KPallexRequester::stageRecord() const
{
    KPallexError error;
    if (m_state != RequesterState::Idle)
        error.reset(requesterStage(m_state));
    return error;
}

// Header names compare without regard to case while the map's own lookup is exact, hence the walk
// over the entries. If two keys differ just in case, the first in key order wins. An invalid
// QVariant means the header is absent, which callers can tell from a header that is present but
// empty.
QVariant findHeader(const QVariantMap &headers, const QString &name)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return QVariant();
}

// Writes status only when it returns false: 1 for no header, 2 for a value that is no number, 3
// for a number other than 1. So "1" gives true, "0" gives 3 and "yes" gives 2. The caller has to
// start status at 0, and onProbe() takes 1 as plain uncompressed data but 2 and 3 as errors.
bool isCompressOn(const QVariantMap &headers, qint32 *status)
{
    const QVariant value = findHeader(headers, QStringLiteral("X-Vane-Compress-On"));
    if (!value.isValid()) {
        *status = 1;
        return false;
    }
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (!ok) {
        *status = 2;
        return false;
    }
    if (number != 1) {
        *status = 3;
        return false;
    }
    return true;
}

// A missing header gives -1, which keeps it apart from a stated length of 0. A value that does not
// parse also comes out as 0, since the conversion's success is not asked for.
qint64 originalLength(const QVariantMap &headers)
{
    const QVariant value = findHeader(headers, QStringLiteral("X-Vane-Original-Length"));
    return value.isValid() ? value.toLongLong() : -1;
}

QString contentEncoding(const QVariantMap &headers)
{
    return findHeader(headers, QStringLiteral("Content-Encoding")).toString();
}

// Without the property the caller's value stays untouched, so the default is whatever the caller
// set beforehand; onProbe() starts from false.
void KPallexRequester::readRequestProperties(const QVariantMap &properties, bool *allowToRequestIds)
{
    const auto it = properties.constFind(QStringLiteral("allowToRequestIds"));
    if (it != properties.cend())
        *allowToRequestIds = it.value().toBool();
}

// Gathers the body piece by piece in m_responseBody, from which the probe and ids handlers later
// build their payload. Pieces that arrive while idle or belong to another run are dropped, as they
// would otherwise be mixed into the current body.
void KPallexRequester::onNetworkReadyRead(INetworkReply *reply)
{
    if (!m_owner || !reply || m_owner->item().id() < 0 || isIdle() || !isAnswerOfThisRun(reply))
        return;
    // Read before the limit flag is looked at, so the pieces that follow an oversized body are
    // still taken from the reply and then discarded.
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty() || m_bodyOverLimit)
        return;
    // No check accepts a body this large: holding it would only cost memory.
    if (m_responseBody.size() + chunk.size() > KPallexUtils::maxLimitedSize() + kBodySlack) {
        // The flag has to stay set along with the clearing. With the buffer emptied alone, later
        // pieces would pile up from zero again and their tail would pass for a complete body;
        // onNetworkFinished() turns the flag into DataSizeOverLimit.
        m_bodyOverLimit = true;
        m_responseBody.clear();
        return;
    }
    m_responseBody.append(chunk);
}

// The end of a request, sorted in a fixed order: transport error, HTTP status, oversized body,
// then the headers, and last the handler that fits the state. The body is not interpreted before
// the first three have passed.
void KPallexRequester::onNetworkFinished(INetworkReply *reply)
{
    if (!m_owner || !reply)
        return;
    // A late answer of an abandoned run, or any answer while idle, is not this run's.
    if (isIdle() || !isAnswerOfThisRun(reply))
        return;
    // Cleared once the answer is accepted as this run's; an answer turned away above leaves the
    // serial as it was.
    m_sentSerial = 0;
    const QVariantMap properties = serviceProperties(*reply->request());
    const QVariantMap headers = reply->headers();
    const qint64 projectId = m_owner->item().id();

    // Reported ahead of the failure branches so that ids requests that fail are counted too.
    // Success means no transport error and status 200 or 206; a request without flowControlType is
    // reported with reason 5.
    if (m_state == RequesterState::RequestingIds) {
        const QVariant reason = properties.value(QStringLiteral("flowControlType"));
        const int status = reply->statusCode();
        reportConfigEvent(projectId, m_configData.version,
                          reply->error() == 0 && (status == 200 || status == 206), reply->error(),
                          status, reason.isValid() ? reason.toInt() : 5, m_params.m_requestMode);
    }
    if (reply->error() != 0) {
        // Result type 3 is a patch download. The state has to change before stageRecord() is
        // called: a patch that could not be fetched is then reported as stage 4, while a full
        // configuration download keeps stage 2.
        if (m_state == RequesterState::DownloadingConfig && m_resultType == 3)
            m_state = RequesterState::ConfigDownloadFailed;
        // Expected size is -1 when the failed reply names no length, and the received size is set
        // to 0, so no figures of an earlier ids answer remain for the report.
        m_idsExpectedSize = static_cast<qint32>(originalLength(headers));
        m_idsActualSize = 0;
        m_responseHeaders = headers;
        KPallexError error = stageRecord();
        error.setError(KPallexError::NetworkError, reply->error(), QString::number(reply->error()));
        logError(projectId, kOnNetworkFinished, error);
        // When this returns true the run is not completed here; completing it as well would report
        // an end for a run that has been taken over.
        if (fallBackFromUnfetchedPatch(error))
            return;
        onRequestCompelete(m_owner, error, 0);
        return;
    }
    const int status = reply->statusCode();
    if (status != 200 && status != 206) {
        onHttpError(reply, m_owner);
        return;
    }
    // Checked after the status, so an HTTP failure with a huge body is still reported as an HTTP
    // failure. The body has already been dropped, and going on would treat it as empty. The text
    // names the bound, since the real size was not counted to its end.
    if (m_bodyOverLimit) {
        KPallexError error = stageRecord();
        error.setError(KPallexError::DataSizeOverLimit, 0,
                       QStringLiteral("DataSizeOverLimited: size = %1")
                           .arg(KPallexUtils::maxLimitedSize() + kBodySlack));
        logError(projectId, kOnNetworkFinished, error);
        onRequestCompelete(m_owner, error, 0);
        return;
    }
    // Follows QVariant's text rule: an absent or empty header, "0" and "false" mean not encrypted,
    // and other text counts as encrypted.
    const bool encrypted = findHeader(headers, QStringLiteral("X-Vane-Encrypted")).toBool();
    const qint64 elapsed = reply->elapsed();
    // A download's own Content-Type is not consulted: it keeps the format remembered in
    // m_configData, which the configuration probe set. The other answers replace this value below.
    qint32 format = m_configData.format();
    QString etag;
    if (isDownloadState(m_state)) {
        const QVariant value = findHeader(headers, QStringLiteral("Etag"));
        if (!value.isValid() || value.toString().isEmpty()) {
            KPallexError error;
            error.setError(KPallexError::EtagError, 0, QStringLiteral("Etag is missing"));
            logError(projectId, kOnNetworkFinished, error);
            onRequestCompelete(m_owner, error, 0);
            return;
        }
        etag = strippedEtag(value.toString());
    } else {
        // 2 stands for protobuf and 1 for everything else, a missing Content-Type included.
        // Searching within the value lets parameters such as a charset follow the type.
        const QVariant type = findHeader(headers, QStringLiteral("Content-Type"));
        format = type.isValid() && type.toString().contains(QLatin1String("application/x-protobuf"))
                     ? 2
                     : 1;
        // Just the configuration probe stores its format at this point. A language probe must not,
        // because the configuration document held would then be read in the wrong encoding; the
        // ids handler stores its own later.
        if (m_state == RequesterState::Probing)
            m_configData.setFormat(format);
    }
    const ResponseInfo info{reply->request()->url().toString(), reply->peerAddress().toString(),
                            properties};
    switch (m_state) {
    case RequesterState::Probing:
    case RequesterState::ProbingLangPack:
        onProbe(info, headers, properties, format, elapsed, encrypted);
        break;
    case RequesterState::RequestingIds:
        onRequestIds(info, headers, properties, format, elapsed, encrypted);
        break;
    case RequesterState::DownloadingConfig:
    case RequesterState::DownloadingLangPack:
    case RequesterState::DownloadingLangPatch:
        onDownload(properties, etag, format, elapsed, encrypted);
        break;
    default:
        break;
    }
}

// Refuses a run only on positive evidence of a shortage. Whatever cannot be determined counts as
// enough memory, so a missing owner, configuration or platform reading does not block updates.
bool KPallexRequester::isMemorySufficient(KPallexError *error)
{
    if (!m_owner)
        return true;
    const KPallexPublicData *store = m_owner->publicData();
    const QSharedPointer<KPallexConfig> config = m_config.toStrongRef();
    // Total is RAM plus swap and available is available RAM plus free swap; the kernel's
    // commit limit is often exhausted under overcommit and would refuse every download.
    kplatform::MemoryStatus memory;
    if (!store || store->oldDataVersion() == 0 || !config || !kplatform::memoryStatus(&memory))
        return true;
    // Bytes to whole megabytes: 8589934592 >> 20 is 8192. Both conditions must hold for a refusal.
    // With a threshold of 4096 and 512 required, a total of 8192 with 300 available is refused,
    // while a total of 4096 passes whatever is available. Thresholds left at 0 refuse nothing, as
    // an unsigned value is not below 0.
    const quint64 total = memory.totalPageFile >> 20;
    const quint64 available = memory.availablePageFile >> 20;
    quint64 totalThreshold = 0;
    quint64 required = 0;
    config->swapThresholds(totalThreshold, required);
    if (total > totalThreshold && available < required) {
        const QString text = QStringLiteral("swapAvail:%1MB, swapTotal:%2MB, swapRequiredMB:%3.")
                                 .arg(available)
                                 .arg(total)
                                 .arg(required);
        error->setError(KPallexError::MemoryInsufficient, 0, text);
        logInfo(m_owner->item().id(), QStringLiteral("KPallexRequester::isMemorySufficient"), text);
        return false;
    }
    return true;
}

// Handles both probes. The memory check comes first, then the answer is resolved and its fields
// are copied to members; a language probe then leaves through its own branch, and a configuration
// probe goes on to a download, a language-only update or the hand-over of unchanged data. Failures
// share one record, which is tested before the next step depends on it.
void KPallexRequester::onProbe(const ResponseInfo &info, const QVariantMap &headers,
                               const QVariantMap &properties, qint32 format, qint64 elapsed,
                               bool encrypted)
{
    if (!m_owner)
        return;
    bool allowToRequestIds = false;
    readRequestProperties(properties, &allowToRequestIds);
    const KPallexItem &item = m_owner->item();
    const qint64 projectId = item.id();
    KPallexError error = stageRecord();
    if (!isMemorySufficient(&error)) {
        onRequestCompelete(m_owner, error, 0);
        return;
    }
    const ResponsePayload payload{format, encrypted, m_responseBody, item.responseKey().toLatin1(),
                                  item.iv().toLatin1()};
    ProbeResult result;
    QByteArray head;
    QByteArray tail;
    const bool langProbe = m_state == RequesterState::ProbingLangPack;
    bool resolved = false;
    // A language probe fills just the language fields. The version, addresses, MD5 and result type
    // from the configuration probe stay in the members, because this answer carries none of them.
    if (langProbe) {
        resolved = KPallexResolveData::resolveLangProbeData(projectId, payload, result, head, tail,
                                                            &error);
    } else {
        qint64 size = m_responseBody.size();
        resolved = KPallexResolveData::resolveProbeData(projectId, payload, result, head, tail,
                                                        size, &error, m_curLangVersion);
        m_probeTime = elapsed;
        m_latestConfigVersion = result.ver;
        m_configUrl = result.url;
        m_diffUrl = result.diffUrl;
        m_expectedMd5 = result.md5;
        m_resultType = result.retType;
        m_expectedDiffAlgorithm = static_cast<qint32>(result.diffVer);
        m_probeUrl = buildQueryUrl(info);
    }
    // A resolution that fails must not pass for a good answer further down.
    if (!resolved && !error.hasError())
        error.setError(KPallexError::ReadDataError, 0, QStringLiteral("probe answer unusable"));
    bool langChanged = false;
    if (m_langPackMode) {
        m_latestLangVersion = result.i18nVer;
        m_langUrl = result.i18nUrl;
        m_langDiffUrl = result.i18nDiffUrl;
        m_langMd5 = result.i18nMd5;
        // The offered version must be positive, differ from the current one and come with at least
        // one address. With 7 held, an offer of 9 or of 5 counts as a change, so a rollback is
        // followed too; 7 or 0 does not.
        langChanged = result.i18nVer != m_curLangVersion && result.i18nVer > 0 &&
                      (!m_langUrl.isEmpty() || !m_langDiffUrl.isEmpty());
    }
    qint32 compressStatus = 0;
    if (langProbe) {
        if (!error.hasError() && m_langUrl.isEmpty())
            error.setError(KPallexError::CdnUrlMissing, 0,
                           QStringLiteral("language probe names no address"));
        if (error.hasError()) {
            logError(projectId, kOnProbe, error);
            onRequestCompelete(m_owner, error, 0);
            return;
        }
        // A missing header leaves m_compressed false and the run goes on; a header that is present
        // but unreadable or not 1 ends it, since the form of the coming download would be
        // uncertain.
        m_compressed = isCompressOn(headers, &compressStatus);
        if (compressStatus == 2 || compressStatus == 3) {
            error.setError(KPallexError::DecompressError, 0,
                           QStringLiteral("LangProbe X-Vane-Compression-On error"));
            onRequestCompelete(m_owner, error, 0);
            return;
        }
        const KPallexPublicData *language = m_owner->currentI18nData();
        reportLangProbeResultTypeEvent({projectId, language ? language->newDataVersion() : 0,
                                        tolk::i18n::uiLanguage(true), m_latestLangVersion,
                                        m_langUrl});
        // The last argument tells what is fetched: 0 the configuration, whole or as a patch, 1 a
        // whole language pack, 2 a language patch.
        download(projectId, m_langUrl, result.i18nMd5, allowToRequestIds, 1);
        return;
    }
    // An answer of 1110 without a language change is left out of the probe report. This stands
    // before the error test, so an answer that failed to resolve is reported as well unless its
    // code is 1110.
    if (result.code != 1110 || langChanged) {
        m_path += QStringLiteral("#probe_result_type");
        reportProbeResult(result);
    }
    // A patch made for another algorithm cannot be applied with the one held here. The type
    // becomes 2, the full document, before onPatchAttempted() gets the record; the run reaches
    // that download only if the record comes back without an error, as the next test ends it
    // otherwise.
    if (m_resultType == 3 && !error.hasError() && m_diffAlgorithm != result.diffVer) {
        error.setError(KPallexError::DiffVersionMismatch, 0, QString());
        m_resultType = 2;
        onPatchAttempted(&error);
    }
    if (error.hasError()) {
        logError(projectId, kOnProbe, error);
        onRequestCompelete(m_owner, error, 0);
        return;
    }
    m_probeResolved = true;
    reportDailyProbe(projectId);
    m_compressed = isCompressOn(headers, &compressStatus);
    if (compressStatus == 2 || compressStatus == 3) {
        error.setError(KPallexError::DecompressError, 0,
                       QStringLiteral("X-Vane-Compression-On error"));
        onRequestCompelete(m_owner, error, 0);
        return;
    }
    // With 1110 the version is left alone, because no new configuration document follows.
    if (result.code != 1110)
        m_configData.setVersion(result.ver);
    // Also for a language-only change: the pack handed over carries the version offered.
    if (m_langPackMode && langChanged)
        m_langData.setVersion(result.i18nVer);
    reportMsgDrivenRequest(RequestParams::StartPoint::Probe);
    logInfo(projectId, kOnProbe, QStringLiteral("probe response resolve success"));
    // The configuration is unchanged here, so at most the language pack is fetched, by patch when
    // the service offers one and whole otherwise. Without a language change there is nothing to
    // download and the run goes straight to the hand-over.
    if (result.code == 1110) {
        if (m_langPackMode && langChanged) {
            m_langOnlyUpdate = true;
            if (!m_langDiffUrl.isEmpty())
                download(projectId, m_langDiffUrl, result.i18nMd5, allowToRequestIds, 2);
            else
                download(projectId, m_langUrl, result.i18nMd5, allowToRequestIds, 1);
        } else {
            m_noUpdate = true;
            handOverPublicData(allowToRequestIds, false);
        }
        return;
    }
    // The type is read from the member and not from result, since the algorithm check above may
    // have turned 3 into 2. A type other than these two ends the run with ResultTypeError.
    if (m_resultType == 3) {
        download(projectId, m_diffUrl, result.md5, allowToRequestIds, 0);
    } else if (m_resultType == 2) {
        download(projectId, m_configUrl, result.md5, allowToRequestIds, 0);
    } else {
        error.setError(KPallexError::ResultTypeError, 0, QString());
        onRequestCompelete(m_owner, error, 0);
    }
}

// Two ways to end the data stage: without permission to request ids the tree is built at once with
// the ids already held; with it the owner receives the data and the tree is not built here.
void KPallexRequester::handOverPublicData(bool allowToRequestIds, bool fallback)
{
    if (!allowToRequestIds) {
        resolveAndFinish();
        return;
    }
    if (!m_owner)
        return;
    // Outside language-pack mode an empty object is handed over, so leftovers in m_langData cannot
    // reach the owner. The fallback flag is passed on only together with actual language data.
    const VersionedData language = m_langPackMode ? m_langData : VersionedData();
    m_owner->onPublicDataFinished(m_configData, language, fallback && language.hasData());
}

// Builds the tree and the translations from the best data at hand and ends the run. Both objects
// live in this call, so nothing may keep a pointer to them after finishWithError() returns.
void KPallexRequester::resolveAndFinish()
{
    KPallexReplyHandler *owner = m_owner;
    if (!owner)
        return;
    KPallexDataImpl root(owner->item().id(), QString());
    KPallexI18nImpl translations;
    // Set before the record is made, so that a resolution error carries stage 5 and not the stage
    // of the request that led here.
    m_state = RequesterState::Resolving;
    KPallexError error = stageRecord();
    const qint32 format = m_configData.format();
    const QByteArray noLanguage;
    // No new configuration in this run, as after 1110: the stored document is used. The language
    // comes from the pack just fetched, else from the stored one, else it is empty and the
    // translations are taken from the document. A new document, in contrast, is paired with
    // m_langData alone.
    if (!m_configData.hasData()) {
        const KPallexPublicData *store = owner->publicData();
        const KPallexPublicData *current = owner->currentI18nData();
        const QByteArray &language = m_langData.hasData() ? m_langData.data
                                     : current            ? current->data()
                                                          : noLanguage;
        if (store)
            KPallexResolveData::resolvePublicData(format, store->data(), m_ids, &root,
                                                  &translations, &error,
                                                  m_langPackMode ? language : noLanguage);
    } else {
        KPallexResolveData::resolvePublicData(format, m_configData.data, m_ids, &root,
                                              &translations, &error,
                                              m_langPackMode ? m_langData.data : noLanguage);
    }
    // Idle before the end is announced: the owner may start another run from there, and setting
    // the state afterwards would overwrite that run's.
    m_state = RequesterState::Idle;
    // A resolution error travels in the report; the good run's interval is the item's.
    finishWithError(owner, root, translations, error, 0);
}

void KPallexRequester::onRequestIds(const ResponseInfo &info, const QVariantMap &headers,
                                    const QVariantMap &properties, qint32 format, qint64 elapsed,
                                    bool encrypted)
{
    Q_UNUSED(properties);
    if (!m_owner)
        return;
    const KPallexItem &item = m_owner->item();
    const qint64 projectId = item.id();
    m_requestTime = elapsed;
    KPallexError error;
    // Stage 1 is the ids request, the same number requesterStage() gives for RequestingIds.
    error.reset(1);
    const ResponsePayload payload{format, encrypted, m_responseBody, item.responseKey().toLatin1(),
                                  item.iv().toLatin1()};
    qint64 version = 0;
    QList<qint64> ids;
    QByteArray head;
    QByteArray tail;
    // Starts as the size received and is handed to the resolver by reference; what it holds
    // afterwards becomes m_idsActualSize, set beside the length the service announced.
    qint64 size = m_responseBody.size();
    bool resolved = KPallexResolveData::resolveRequestData(projectId, payload, version, ids, head,
                                                           tail, size, &error);
    // An empty list is a valid answer, so a failure without a code would look like a project with
    // no ids and build a tree without its filtered modules. Giving it a code keeps the two apart.
    if (!resolved && !error.hasError())
        error.setError(KPallexError::IdsDataError, 0, QStringLiteral("ids answer unusable"));
    m_idsExpectedSize = static_cast<qint32>(originalLength(headers));
    m_idsActualSize = static_cast<qint32>(size);
    m_responseHeaders = headers;
    logInfo(projectId, QStringLiteral("KPallexRequester::onRequestIds"),
            QStringLiteral("ids is empty %1").arg(ids.isEmpty() ? 1 : 0));
    reportIdsRequest(version, error, info);
    m_configData.setVersion(version);
    // In language-pack mode the pack's version follows the one in the ids answer, just as the
    // configuration's does.
    if (m_langPackMode)
        m_langData.setVersion(version);
    reportMsgDrivenRequest(RequestParams::StartPoint::Ids);
    // The record is finished with before the owner hears of the end: a run the owner starts
    // from there uses it.
    m_configData.setFormat(format);
    if (!error.hasError()) {
        // Replaced on success only, so a failed answer leaves the earlier ids in place. The list
        // has to be stored before resolveAndFinish(), which reads it from the member to decide on
        // filtered modules.
        m_ids = ids;
        resolveAndFinish();
    } else {
        onRequestCompelete(m_owner, error, 0);
    }
}
