#pragma once
// The HTTP client of one project. Its reply owns it and hands it one RequestParams per run; the
// requester then walks the probe, the downloads and the ids request one after the other and
// calls the reply back with the results. One run is in flight at a time: a run starts only
// while the requester is idle. Lives on the worker thread.
#include "exchange/KPallexRequestParams.h"
#include "exchange/KPallexVersionedData.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QWeakPointer>

class INetworkManager;
class INetworkReply;
class KPallexConfig;
class KPallexReplyHandler;

// The stage of the run in flight. 0 and 9 are not used.
enum class RequesterState : qint32
{
    Idle = 1,
    Probing = 2,
    RequestingIds = 3,
    DownloadingConfig = 4,
    ConfigDownloadFailed = 5,
    Resolving = 6,
    DownloadingLangPack = 7,
    DownloadingLangPatch = 8,
    ProbingLangPack = 10,
};

class KPallexRequester : public QObject
{
    Q_OBJECT
public:
    // The owner is not owned; the configuration is copied and held weakly.
    KPallexRequester(const QWeakPointer<INetworkManager> &networkManager,
                     QWeakPointer<KPallexConfig> config, KPallexReplyHandler *owner);
    ~KPallexRequester() override;

    // Starts a run with params. False, and nothing changes, when a run is already in flight:
    // the caller still holds whatever it took for the run and must give it back.
    bool request(const RequestParams &params);
    // Ends the run: the requester is idle again.
    void finish();

    RequestParams::RequestMode requestMode() const { return m_params.m_requestMode; }
    const RequestParams &params() const { return m_params; }
    RequesterState state() const { return m_state; }
    bool isIdle() const { return m_state == RequesterState::Idle; }
    bool isLangOnlyUpdate() const { return m_langOnlyUpdate; }
    bool isNoUpdate() const { return m_noUpdate; }
    bool hasProbed() const { return m_probed; }
    bool hasProbeResult() const { return m_probeResolved; }
    const VersionedData &configData() const { return m_configData; }
    const VersionedData &langData() const { return m_langData; }

    // The network component's callbacks for this project's requests, routed here by the core.
    void onNetworkReadyRead(INetworkReply *reply);
    void onNetworkFinished(INetworkReply *reply);

private:
    // What a new run clears; everything not named here carries over from the previous run.
    void resetForRun(const RequestParams &params);

    QWeakPointer<INetworkManager> m_networkManager;
    KPallexReplyHandler *m_owner;
    QByteArray m_responseBody;
    qint64 m_probeTime = -1;
    qint64 m_requestTime = -1;
    qint64 m_downloadTime = -1;
    QList<qint64> m_ids;
    VersionedData m_configData;
    QVariantMap m_filters;
    RequesterState m_state = RequesterState::Idle;
    bool m_probed = false;
    bool m_probeResolved = false;
    QDate m_lastProbeCheckDate;
    QString m_probeUrl;
    QString m_configUrl;
    QString m_diffUrl;
    qint32 m_applyResult = 0;
    qint32 m_resultType = 2; // 2 full download, 3 patch
    qint32 m_diffAlgorithm = 1;
    qint32 m_expectedDiffAlgorithm = 0;
    QString m_expectedMd5;
    QString m_actualMd5;
    QString m_patchMd5;
    qint32 m_diffError = 1;
    bool m_secondChanced = false;
    bool m_compressed = false;
    QString m_path;
    qint64 m_curConfigVersion = 0;
    qint64 m_latestConfigVersion = 0;
    QString m_langUrl;
    QString m_langDiffUrl;
    QString m_langMd5;
    qint64 m_latestLangVersion = 0;
    qint64 m_curLangVersion = 0;
    bool m_langSecondChanced = false;
    qint64 m_idsExpectedSize = 0;
    qint64 m_idsActualSize = 0;
    QVariantMap m_responseHeaders;
    QWeakPointer<KPallexConfig> m_config;
    RequestParams m_params;
    bool m_langPackMode;
    VersionedData m_langData;
    bool m_langProbed = false;
    bool m_langOnlyUpdate = false;
    bool m_noUpdate = false;
};
