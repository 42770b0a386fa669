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
class INetworkRequest;
class KPallexConfig;
class KPallexData;
class KPallexError;
class KPallexI18n;
class KPallexItem;
class KPallexReplyHandler;
class RequestReport;
struct ProbeResult;

// An answer as the telemetry texts name it: the request's address, the answering peer and the
// request's properties.
struct ResponseInfo
{
    QString url;
    QString peerAddress;
    QVariantMap properties;
};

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

    // Starts a run with params. False, and nothing changes, when a run is already in flight or
    // there is no owner: the caller still holds whatever it took for the run and must give it
    // back. True means the run ends in exactly one onFinished of the owner, possibly before
    // this returns (a run that cannot send ends at once), or in the owner's own finish after
    // onPublicDataFinished.
    bool request(const RequestParams &params);
    // Sends the ids request of the run (the owner calls it after the data phase).
    void requestIds(qint32 mode, qint64 version, const QVariantMap &filters, qint32 reason);
    // Ends the run: the requester is idle again.
    void finish();
    // Ends the run in flight through the failure path with the owner's failure (what the run
    // brought could not be stored), with the stage the run is in.
    void failRun(const KPallexError &failure);
    // What the run tells the "kpallex_request" event, with that outcome.
    RequestReport runReport(const KPallexError &error) const;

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

    // Outgoing requests.
    void probe(bool allowToRequestIds);
    void langProbe(bool allowToRequestIds);
    void download(qint64 projectId, const QString &url, const QString &expectedMd5,
                  bool allowToRequestIds, qint32 type);
    void addTestHeaders(QVariantMap &headers, const KPallexConfig *config) const;
    // Numbers the request, remembers it as the one whose answer the run waits for, and sends it.
    void send(INetworkManager &manager, INetworkRequest *request, QVariantMap properties);

    // Answers.
    bool isAnswerOfThisRun(INetworkReply *reply) const;
    // The request's properties as the service's own, without the number that ties an answer
    // to its request: that number changes with every request and means nothing outside.
    static QVariantMap serviceProperties(const INetworkRequest &request);
    void onProbe(const ResponseInfo &info, const QVariantMap &headers,
                 const QVariantMap &properties, qint32 format, qint64 elapsed, bool encrypted);
    void onRequestIds(const ResponseInfo &info, const QVariantMap &headers,
                      const QVariantMap &properties, qint32 format, qint64 elapsed, bool encrypted);
    void onDownload(const QVariantMap &properties, const QString &etag, qint32 format,
                    qint64 elapsed, bool encrypted);
    void onPatchAttempted(KPallexError *error);
    // A configuration patch in flight that has not fallen back to the full document yet.
    bool isConfigPatchDownload() const;
    // A configuration patch that could not be had (an HTTP error, a lost connection, a body
    // other than the one offered, a body that does not decrypt) is recorded as a failed patch
    // and the full document is fetched instead, once. False, and nothing is done, when there is
    // nothing to fall back to: the run then ends with failure.
    bool fallBackFromUnfetchedPatch(const KPallexError &failure);
    void startFullConfigDownload(qint64 projectId);
    bool isMemorySufficient(KPallexError *error);
    void handOverPublicData(bool allowToRequestIds, bool fallback);
    void resolveAndFinish();
    static void readRequestProperties(const QVariantMap &properties, bool *allowToRequestIds);

    // Failures and the end of a run.
    void onHttpError(INetworkReply *reply, KPallexReplyHandler *owner);
    void onRequestCompelete(KPallexReplyHandler *owner, const KPallexError &error, qint64 interval);
    // Resets the parameters and tells the owner the end of the run, good or failed; interval is
    // the failure path's, 0 for none.
    void finishWithError(KPallexReplyHandler *owner, const KPallexData &data,
                         const KPallexI18n &translations, const KPallexError &error,
                         qint64 interval);
    qint64 nextInterval(KPallexReplyHandler *owner, qint64 failureInterval) const;

    // A fresh record for the handler of the current state.
    KPallexError stageRecord() const;

    // Telemetry of the run. The daily probe event goes out at most once per calendar day per
    // settings store, and each process looks at the stored day at most once a day.
    void reportDailyProbe(qint64 projectId);
    void reportProbeResult(const ProbeResult &result);
    void reportDiffExc();
    void reportI18nDownloadExc(const KPallexError &error);
    void reportIdsRequest(qint64 remoteVersion, const KPallexError &error,
                          const ResponseInfo &info);
    // Only in a MessageDriven run, and only at the point where that run started.
    void reportMsgDrivenRequest(RequestParams::StartPoint point);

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
    // The number of the request whose answer the run waits for; answers carrying any other
    // number belong to an abandoned run and are dropped.
    quint64 m_sentSerial = 0;
    quint64 m_nextSerial = 0;
    // The body in flight grew past what any check could accept: its bytes were dropped.
    bool m_bodyOverLimit = false;
};

// The stage number that a state gives the run's error record.
int requesterStage(RequesterState state);
// The text of the answer's address and properties for the telemetry texts.
QString buildQueryUrl(const ResponseInfo &info);
// Headers found without regard to the case of their names; the first match counts.
QVariant findHeader(const QVariantMap &headers, const QString &name);
bool isCompressOn(const QVariantMap &headers, qint32 *status);
qint64 originalLength(const QVariantMap &headers);
QString contentEncoding(const QVariantMap &headers);
// "X-Retry-After": true when it holds an integer of 0 or more.
bool parseRetryAfter(const QVariantMap &headers, qint64 *value, QString *note);
