// A finished download: the memory gate, the Etag, decryption, the patch path with its fallback
// to the full download, the full path with inflating and the MD5 check, the size limit, and the
// hand-over of what was stored.
#include "exchange/KPallexRequester.h"

#include "KPallexError.h"
#include "engine/KPallexItem.h"
#include "engine/KPallexReplyHandler.h"
#include "exchange/KPallexResponseDataHandler.h"
#include "foundation/KPallexLog.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexPublicData.h"
#include "telemetry/KPallexTlmEvents.h"

using namespace responsedatahandler;

namespace {

const QString kOnDownload = QStringLiteral("KPallexRequester::onDownload");

} // namespace

void KPallexRequester::onDownload(const QVariantMap &properties, const QString &etag, qint32 format,
                                  qint64 elapsed, bool encrypted)
{
    KPallexReplyHandler *owner = m_owner;
    if (!owner)
        return;
    const bool configDownload = m_state == RequesterState::DownloadingConfig ||
                                m_state == RequesterState::ConfigDownloadFailed;
    KPallexPublicData *store = configDownload ? owner->publicData() : owner->i18nData(m_langProbed);
    const KPallexItem &item = owner->item();
    const qint64 projectId = item.id();
    KPallexError error = stageRecord();
    if (!store) {
        // The stores live as long as the reply; without one the run still has to end.
        error.setError(KPallexError::ReadDataError, 0, QStringLiteral("no data store"));
        onRequestCompelete(owner, error, 0);
        return;
    }
    bool allowToRequestIds = false;
    readRequestProperties(properties, &allowToRequestIds);
    logInfo(projectId, QStringLiteral("onDownload"),
            QStringLiteral("etag is %1,data encrypted %2").arg(etag).arg(encrypted ? 1 : 0));

    const qint64 limit = KPallexUtils::maxLimitedSize();
    QByteArray result;
    // The body is given up as soon as the working bytes replace it, so at most the body (or
    // the working bytes), the patch base and the result are alive at once.
    QByteArray working;
    bool ready = isMemorySufficient(&error);
    if (ready && !verifyEtag(etag, m_responseBody, &error)) {
        // A patch body that is not the one offered is a patch that could not be had.
        if (fallBackFromUnfetchedPatch(error))
            return;
        ready = false;
    }
    if (ready) {
        if (configDownload) {
            ready = decryptData(encrypted, item.responseKey().toLatin1(), item.iv().toLatin1(),
                                m_responseBody, &working, &error);
        } else {
            working = m_responseBody;
        }
        m_responseBody.clear();
        // A patch stored cut short on the distribution side has an Etag of its own bytes and
        // does not decrypt: it is a failed patch like one that does not apply.
        if (!ready && fallBackFromUnfetchedPatch(error))
            return;
    }
    if (ready) {
        const bool patchPath =
            isConfigPatchDownload() || m_state == RequesterState::DownloadingLangPatch;
        if (patchPath) {
            if (configDownload ? owner->readNewData() : owner->readNewI18nData())
                logInfo(projectId, kOnDownload,
                        configDownload ? QStringLiteral("read newData success")
                                       : QStringLiteral("read newLangData success"));
            QString actualMd5;
            qint32 applyResult = 0;
            m_patchMd5 = md5Hex(working);
            const QString &expected = configDownload ? m_expectedMd5 : m_langMd5;
            applyPatch(projectId, expected, store->data(), working, &result, &actualMd5, &error,
                       &applyResult);
            working.clear();
            if (configDownload) {
                m_applyResult = applyResult;
                m_actualMd5 = actualMd5;
            }
            const bool failed = error.hasError();
            onPatchAttempted(&error);
            if (failed && error.code() != KPallexError::CdnUrlMissing) {
                const QString text =
                    QStringLiteral("%1 failed,start full cdn download, applyResult: %2, "
                                   "actualMd5: %3, expectedMd5: %4")
                        .arg(configDownload ? QStringLiteral("applyPatch")
                                            : QStringLiteral("applyPatch i18n"))
                        .arg(applyResult)
                        .arg(actualMd5, expected);
                logInfo(projectId, kOnDownload, text);
                if (configDownload) {
                    startFullConfigDownload(projectId);
                } else {
                    download(projectId, m_langUrl, m_langMd5, true, 1);
                }
                return;
            }
        } else {
            if (m_compressed) {
                decompressData(working, &result, limit, &error);
            } else {
                result = working;
            }
            working.clear();
            if (!error.hasError()) {
                const QString md5 = md5Hex(result);
                const QString &expected = configDownload ? m_expectedMd5 : m_langMd5;
                if (md5.compare(expected, Qt::CaseInsensitive) != 0) {
                    result.clear();
                    if (configDownload) {
                        error.setError(KPallexError::Md5Mismatch, 0, QString());
                        logInfo(projectId, kOnDownload,
                                QStringLiteral("full actual md5 %1").arg(md5));
                    } else {
                        logInfo(projectId, kOnDownload,
                                QStringLiteral("full LangPack actual md5 %1, Fallback %2")
                                    .arg(md5)
                                    .arg(m_langProbed ? 1 : 0));
                        if (!m_langProbed) {
                            langProbe(allowToRequestIds);
                            return;
                        }
                        error.setError(KPallexError::Md5Mismatch, 0, QString());
                    }
                }
            }
        }
    }

    // The tail: every download that starts no fallback ends here.
    const qint64 size = result.size();
    logInfo(projectId, kOnDownload,
            QStringLiteral("effectiveDataSize:%1, maxLimitedSize:%2").arg(size).arg(limit));
    if (size > limit) {
        result.clear();
        error.setError(KPallexError::DataSizeOverLimit, 0,
                       QStringLiteral("DataSizeOverLimited: size = %1").arg(size));
    }
    m_path += QStringLiteral("#file_parsion_exc");
    reportFileParsionExcEvent(projectId, error.code(), m_resultType, m_configData.version,
                              m_secondChanced, m_diffError, m_applyResult, m_path);
    if (m_langPackMode && !configDownload)
        reportI18nDownloadExc(error);
    if (error.hasError()) {
        logError(projectId, kOnDownload, error);
        onRequestCompelete(owner, error, 0);
        return;
    }
    if (!configDownload) {
        m_langData.setData(result);
        handOverPublicData(allowToRequestIds, m_langProbed);
        return;
    }
    m_downloadTime = elapsed;
    m_configData.setData(result);
    m_configData.setFormat(format);
    if (m_langPackMode && !m_langDiffUrl.isEmpty()) {
        download(projectId, m_langDiffUrl, m_langMd5, allowToRequestIds, 2);
        return;
    }
    if (m_langPackMode && !m_langUrl.isEmpty()) {
        download(projectId, m_langUrl, m_langMd5, allowToRequestIds, 1);
        return;
    }
    handOverPublicData(allowToRequestIds, false);
}

void KPallexRequester::onPatchAttempted(KPallexError *error)
{
    if (m_state == RequesterState::DownloadingLangPatch) {
        if (error->hasError())
            m_langSecondChanced = true;
        if (m_langUrl.isEmpty())
            error->setError(KPallexError::CdnUrlMissing, 0, QString());
        return;
    }
    m_path += QStringLiteral("#diff_exc");
    if (error->hasError())
        m_secondChanced = true;
    m_diffError = error->code();
    reportDiffExc();
    if (m_configUrl.isEmpty())
        error->setError(KPallexError::CdnUrlMissing, 0, QString());
    else
        error->setError(KPallexError::NoError, 0, QString());
}

bool KPallexRequester::isConfigPatchDownload() const
{
    return (m_state == RequesterState::DownloadingConfig ||
            m_state == RequesterState::ConfigDownloadFailed) &&
           m_resultType == 3 && !m_secondChanced;
}

bool KPallexRequester::fallBackFromUnfetchedPatch(const KPallexError &failure)
{
    // The service offers the same patch at every probe: ending here would keep the device on
    // its old data for as long as the patch is missing on the distribution side.
    if (!m_owner || !isConfigPatchDownload() || m_configUrl.isEmpty())
        return false;
    const qint64 projectId = m_owner->item().id();
    KPallexError attempt = failure;
    onPatchAttempted(&attempt);
    logInfo(projectId, QStringLiteral("KPallexRequester::fallBackFromUnfetchedPatch"),
            QStringLiteral("patch download failed,start full cdn download, error: %1, detail: %2")
                .arg(failure.code())
                .arg(failure.detail()));
    startFullConfigDownload(projectId);
    return true;
}

void KPallexRequester::startFullConfigDownload(qint64 projectId)
{
    // The full download never patches, so the fallback is taken at most once per run.
    m_resultType = 2;
    download(projectId, m_configUrl, m_expectedMd5, true, 0);
}
