// Everything the requester sends: the probe, the default-language probe, the ids request and the
// downloads, each filled in one fixed order and handed back to the network component.
#include "exchange/KPallexRequester.h"

#include "KPallexCommonFilters.h"
#include "KPallexError.h"
#include "KPallexExport.h"
#include "engine/KPallexItem.h"
#include "engine/KPallexReplyHandler.h"
#include "exchange/KPallexResolveData.h"
#include "exchange/network/INetworkManager.h"
#include "exchange/network/INetworkReply.h"
#include "exchange/network/INetworkRequest.h"
#include "foundation/KPallexConfig.h"
#include "foundation/KPallexLog.h"
#include "store/KPallexPublicData.h"
#include "telemetry/KPallexTlmEvents.h"

#include <tolk/tolk.h>

namespace {

const QString kProjectId = QStringLiteral("projectId");
const QString kAllowToRequestIds = QStringLiteral("allowToRequestIds");
// Not one of the service's properties: it only ties an answer to the request that asked.
const QString kRequestSerial = QStringLiteral("kpallexRequestSerial");

// Once per process: the host's cloud switch for language keys in the probe.
bool i18nSwitch()
{
    static const bool on =
        tolk::lode::flushRead(QStringLiteral("doverozoda/plugin/kpallex/i18nSwitch"), true)
            .toBool();
    return on;
}

QVariantMap clientHeaders()
{
    return {{QStringLiteral("Client-Ver"), getVersion()}};
}

void addDiffParams(QVariantMap &query, int version)
{
    query.insert(QStringLiteral("diff_on"), QStringLiteral("true"));
    query.insert(QStringLiteral("diff_ver"), QString::number(version));
}

void addCompressParam(QVariantMap &query)
{
    query.insert(QStringLiteral("compress"), QStringLiteral("1"));
}

void addIdsParams(QVariantMap &query, QVariantMap &headers)
{
    query.insert(QStringLiteral("encryption_off"), QStringLiteral("true"));
    headers.insert(QStringLiteral("Accept-Encoding"), QStringLiteral("gzip, deflate"));
}

void buildRequestQuery(QVariantMap &query, qint64 version, const KPallexItem &item, bool withI18n,
                       bool langPackMode, qint64 langVersion)
{
    query.insert(QStringLiteral("client_ver"), KPallexCommonFilters::getTavoVersion());
    query.insert(QStringLiteral("format_type"),
                 item.contentType().toLower().contains(QLatin1String("json"))
                     ? QStringLiteral("0")
                     : QStringLiteral("1"));
    query.insert(QStringLiteral("ver"), QString::number(version));
    query.insert(QStringLiteral("skv"), item.skv());
    query.insert(QStringLiteral("with_is_filter"), QStringLiteral("true"));
    if (!withI18n)
        return;
    if (langPackMode && i18nSwitch()) {
        query.insert(QStringLiteral("i18n_lan"), tolk::i18n::uiLanguage(true));
        query.insert(QStringLiteral("i18n_format"), 1);
        query.insert(QStringLiteral("i18n_ver"), QString::number(langVersion));
    } else {
        query.insert(QStringLiteral("with_i18n"), i18nSwitch());
    }
}

// The reason as the service's rate limiter reads it, and its "X-Ratelimit-Pass" value.
qint32 adjustedReason(qint32 reason, RequestParams::RequestMode mode)
{
    if (mode == RequestParams::RequestMode::MessageDriven)
        reason = 3;
    if (reason != 0 && mode == RequestParams::RequestMode::StartUp)
        reason = 4;
    return reason;
}

int rateLimitPass(qint32 adjusted)
{
    switch (adjusted) {
    case 0:
        return 10;
    case 2:
        return 5;
    case 3:
        return 15;
    case 4:
        return 20;
    default:
        return 0;
    }
}

RequesterState downloadState(qint32 type)
{
    switch (type) {
    case 1:
        return RequesterState::DownloadingLangPack;
    case 2:
        return RequesterState::DownloadingLangPatch;
    default:
        return RequesterState::DownloadingConfig;
    }
}

} // namespace

QString buildQueryUrl(const ResponseInfo &info)
{
    QString text = info.url + QLatin1Char('?');
    for (auto it = info.properties.cbegin(); it != info.properties.cend(); ++it)
        text += it.key() + QLatin1Char('=') + it.value().toString() + QLatin1Char('&');
    text.chop(1);
    return text;
}

bool KPallexRequester::request(const RequestParams &params)
{
    if (!m_owner || !isIdle())
        return false;
    resetForRun(params);
    if (params.m_startPoint != RequestParams::StartPoint::Ids) {
        probe(true);
        return true;
    }
    // The stored document is the one the ids answer is resolved against: the request asks in
    // its mode and the record carries it to the resolution.
    const KPallexPublicData *store = m_owner->publicData();
    const qint32 format =
        store && !store->data().isEmpty() ? static_cast<qint32>(store->format()) : 2;
    m_configData.setFormat(format);
    requestIds(format, params.m_configVersion, params.m_filters, 5);
    return true;
}

void KPallexRequester::addTestHeaders(QVariantMap &headers, const KPallexConfig *config) const
{
    if (!config)
        return;
    if (config->enableTestHeader())
        headers.insert(QStringLiteral("Release-Mode"), QStringLiteral("test"));
    if (tolk::pivo::support("OrreryI18nTestEnvMode")) {
        const QString envMode = config->i18nTestEnvMode();
        if (!envMode.isEmpty())
            headers.insert(QStringLiteral("Env-Mode"), envMode);
    }
}

void KPallexRequester::send(INetworkManager &manager, INetworkRequest *request,
                            QVariantMap properties)
{
    m_sentSerial = ++m_nextSerial;
    properties.insert(kRequestSerial, m_sentSerial);
    request->setProperties(properties);
    m_responseBody.clear();
    m_bodyOverLimit = false;
    manager.send(request);
}

bool KPallexRequester::isAnswerOfThisRun(INetworkReply *reply) const
{
    const INetworkRequest *request = reply->request();
    return request && m_sentSerial != 0 &&
           request->properties().value(kRequestSerial).toULongLong() == m_sentSerial;
}

QVariantMap KPallexRequester::serviceProperties(const INetworkRequest &request)
{
    QVariantMap properties = request.properties();
    properties.remove(kRequestSerial);
    return properties;
}

void KPallexRequester::probe(bool allowToRequestIds)
{
    m_state = RequesterState::Probing;
    m_langOnlyUpdate = false;
    m_noUpdate = false;
    const QSharedPointer<INetworkManager> manager = m_networkManager.toStrongRef();
    const QSharedPointer<KPallexConfig> config = m_config.toStrongRef();
    INetworkRequest *request =
        manager && config && m_owner ? manager->createRequest(QString()) : nullptr;
    if (!request) {
        // Left in its state the run would hold the project for good.
        KPallexError error = stageRecord();
        error.setError(KPallexError::NetworkError, 0, QStringLiteral("no network component"));
        onRequestCompelete(m_owner, error, 0);
        return;
    }
    m_langProbed = false;
    const KPallexItem &item = m_owner->item();
    const qint64 projectId = item.id();
    QVariantMap headers = clientHeaders();
    addTestHeaders(headers, config.data());
    QVariantMap query;
    addDiffParams(query, 1);
    m_diffAlgorithm = 1;
    addCompressParam(query);
    buildRequestQuery(query, m_configData.version, item, true, m_langPackMode, m_langData.version);

    request->setUrl(config->probeUrl(projectId));
    request->setOperation(INetworkRequest::Get);
    request->setHeaders(headers);
    request->setQuery(query);
    logInfo(projectId, QStringLiteral("KPallexRequester::probe"),
            QStringLiteral("start probe request, request mode:%1")
                .arg(static_cast<int>(m_params.m_requestMode)));
    send(*manager, request, {{kProjectId, projectId}, {kAllowToRequestIds, allowToRequestIds}});
    m_probed = true;
}

void KPallexRequester::langProbe(bool allowToRequestIds)
{
    m_langProbed = true;
    m_state = RequesterState::ProbingLangPack;
    if (!m_owner)
        return;
    KPallexError error = stageRecord();
    const QSharedPointer<INetworkManager> manager = m_networkManager.toStrongRef();
    const QSharedPointer<KPallexConfig> config = m_config.toStrongRef();
    INetworkRequest *request = manager ? manager->createRequest(QString()) : nullptr;
    if (!request || !config) {
        error.setError(KPallexError::NetworkError, 0, QStringLiteral("no network component"));
        onRequestCompelete(m_owner, error, 0);
        return;
    }
    const qint64 projectId = m_owner->item().id();
    QVariantMap headers = clientHeaders();
    addTestHeaders(headers, config.data());
    QVariantMap query;
    query.insert(QStringLiteral("i18n_ver"), 0);
    query.insert(QStringLiteral("ver"), QString::number(m_configData.version));
    query.insert(QStringLiteral("i18n_format"), 1);
    addCompressParam(query);

    request->setUrl(config->langProbeUrl(projectId, true));
    request->setOperation(INetworkRequest::Get);
    request->setHeaders(headers);
    request->setQuery(query);
    logInfo(projectId, QStringLiteral("KPallexRequester::langProbe"),
            QStringLiteral("start probe request"));
    send(*manager, request, {{kProjectId, projectId}, {kAllowToRequestIds, allowToRequestIds}});
}

void KPallexRequester::requestIds(qint32 mode, qint64 version, const QVariantMap &filters,
                                  qint32 reason)
{
    m_state = RequesterState::RequestingIds;
    if (!m_owner)
        return;
    const QSharedPointer<INetworkManager> manager = m_networkManager.toStrongRef();
    const QSharedPointer<KPallexConfig> config = m_config.toStrongRef();
    INetworkRequest *request = manager && config ? manager->createRequest(QString()) : nullptr;
    if (!request) {
        KPallexError error = stageRecord();
        error.setError(KPallexError::NetworkError, 0, QStringLiteral("no network component"));
        onRequestCompelete(m_owner, error, 0);
        return;
    }
    const KPallexItem &item = m_owner->item();
    const qint64 projectId = item.id();
    const qint32 adjusted = adjustedReason(reason, m_params.m_requestMode);
    m_configData.setVersion(version);
    if (m_langPackMode)
        m_langData.setVersion(version);
    logInfo(projectId, QStringLiteral("KPallexRequester::requestIds"), QString());
    const QByteArray body = buildIdsRequestBody(mode, filters, item.responseKey(), item.iv());

    QVariantMap headers = clientHeaders();
    headers.insert(QStringLiteral("X-Ratelimit-Pass"), rateLimitPass(adjusted));
    addTestHeaders(headers, config.data());
    QVariantMap query;
    buildRequestQuery(query, version, item, false, true, -1);
    addIdsParams(query, headers);

    request->setUrl(config->idsUrl(projectId));
    request->setHeaders(headers);
    request->setQuery(query);
    request->setOperation(INetworkRequest::Post);
    request->setBody(body, QString());
    m_filters = filters;
    send(*manager, request,
         {{kProjectId, projectId}, {QStringLiteral("flowControlType"), adjusted}});
}

void KPallexRequester::download(qint64 projectId, const QString &url, const QString &expectedMd5,
                                bool allowToRequestIds, qint32 type)
{
    if (!m_owner)
        return;
    m_state = downloadState(type);
    logInfo(projectId, QStringLiteral("KPallexRequester::download"), QString());
    KPallexError error = stageRecord();
    const QSharedPointer<INetworkManager> manager = m_networkManager.toStrongRef();
    INetworkRequest *request = manager ? manager->createRequest(QString()) : nullptr;
    if (!request) {
        error.setError(KPallexError::NetworkError, 0, QStringLiteral("no network component"));
        onRequestCompelete(m_owner, error, 0);
        return;
    }
    request->setUrl(QUrl(url, QUrl::TolerantMode));
    request->setOperation(INetworkRequest::Get);
    request->setHeaders(clientHeaders());
    request->setQuery(QVariantMap());
    request->setName(QStringLiteral("download"));
    send(*manager, request,
         {{kProjectId, projectId},
          {QStringLiteral("md5"), expectedMd5},
          {kAllowToRequestIds, allowToRequestIds}});
    m_path += QStringLiteral("#downloadrequest");
    reportDownloadRequestEvent(m_owner->item().id(), m_resultType, m_secondChanced, m_configUrl,
                               m_diffUrl, m_path, m_latestConfigVersion, m_params.m_requestMode);
}
