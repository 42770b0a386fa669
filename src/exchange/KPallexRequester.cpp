#include "exchange/KPallexRequester.h"

#include "exchange/network/INetworkReply.h"
#include "foundation/KPallexLog.h"
#include "foundation/KPallexUtils.h"

KPallexRequester::KPallexRequester(const QWeakPointer<INetworkManager> &networkManager,
                                   QWeakPointer<KPallexConfig> config, KPallexReplyHandler *owner)
    : m_networkManager(networkManager), m_owner(owner), m_config(config),
      m_langPackMode(KPallexUtils::isLangPackMode())
{
}

KPallexRequester::~KPallexRequester() = default;

bool KPallexRequester::request(const RequestParams &params)
{
    if (!isIdle()) {
        logInfo(params.m_projectId, QStringLiteral("KPallexRequester::request"),
                QStringLiteral("refused, state %1").arg(static_cast<int>(m_state)));
        return false;
    }
    resetForRun(params);
    m_state = params.m_startPoint == RequestParams::StartPoint::Ids ? RequesterState::RequestingIds
                                                                    : RequesterState::Probing;
    return true;
}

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
}

void KPallexRequester::onNetworkReadyRead(INetworkReply *reply)
{
    if (reply)
        m_responseBody.append(reply->readAll());
}

void KPallexRequester::onNetworkFinished(INetworkReply *reply)
{
    // No request of this requester is sent yet, so no answer belongs to a run: whatever
    // arrived for an earlier one is dropped with its bytes.
    Q_UNUSED(reply);
    m_responseBody.clear();
}
