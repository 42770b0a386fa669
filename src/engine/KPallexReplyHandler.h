#pragma once
// A project's request cycle as the others reach it: the core, the requester, the process
// notifier and the getters. The core keeps one per project and calls it only through this
// interface. The getters run on the caller's thread, everything else on the worker.
#include "ForcedUpdateMessage.h"
#include "KPallexData.h"
#include "KPallexDataEx.h"
#include "KPallexI18n.h"
#include "engine/KPallexItem.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QWeakPointer>

class INetworkReply;
class KPallexConfig;
class KPallexModuleIdListData;
class KPallexNotify;
class KPallexProcessNotify;
class KPallexPublicData;
class RequestReport;
class VersionedData;

class KPallexReplyHandler : public QObject
{
    Q_OBJECT
public:
    KPallexReplyHandler() = default;
    ~KPallexReplyHandler() override = default;

    virtual const KPallexItem &item() = 0;
    // Another process stored a higher version or a newer change stamp.
    virtual void onVersionChanged(bool configChanged, bool stampChanged, qint64 configVersion,
                                  qint64 changeStamp, qint64 langVersion) = 0;
    // The shared next request time, as stored (whole seconds).
    virtual void onNextRequestTimeChanged(const QDateTime &next) = 0;
    virtual void loadFilters(QVariantMap &out) = 0;
    virtual const QWeakPointer<KPallexConfig> &config() = 0;
    virtual KPallexProcessNotify *processNotify() = 0;
    // The end of a run, also of a failed one.
    virtual void onFinished(const QVariantMap &filters, const VersionedData &config,
                            const QList<qint64> &ids, RequestReport &report,
                            const KPallexData &data, const KPallexI18n &translations,
                            qint64 nextIntervalSecs) = 0;
    // The network component's callbacks for this project's requests, passed on unchanged.
    virtual void onNetworkReadyRead(INetworkReply *reply) = 0;
    virtual void onNetworkFinished(INetworkReply *reply) = 0;
    virtual void start() = 0;
    virtual QSharedPointer<KPallexData> getData(qint64 id) = 0;
    virtual QSharedPointer<KPallexDataEx> getDataEx(qint64 id) = 0;
    virtual QSharedPointer<KPallexDataEx> getDataExByWeight(qint64 groupId) = 0;
    virtual void addWatch(qint64 moduleId, const QPointer<QObject> &receiver,
                          const QString &slot) = 0;
    virtual void removeWatch(qint64 moduleId, const QPointer<QObject> &receiver,
                             const QString &slot) = 0;
    virtual QMap<qint64, QSharedPointer<KPallexNotify>> &watchers() = 0;
    virtual void initFilters(const QVariantMap &filters) = 0;
    virtual void addFilter(const QString &key, const QVariant &value) = 0;
    virtual void removeFilter(const QString &key) = 0;
    virtual void notifyAll() = 0;
    // The end of a run's data phase.
    virtual void onPublicDataFinished(const VersionedData &config, const VersionedData &language,
                                      bool useDefaultLanguage) = 0;
    virtual bool hasProbed() = 0;
    virtual bool hasProbeResult() = 0;
    virtual bool readNewData() = 0;
    virtual bool readNewI18nData() = 0;
    virtual KPallexPublicData *publicData() = 0;
    virtual KPallexPublicData *i18nData(bool defaultLanguage) = 0;
    virtual KPallexPublicData *currentI18nData() = 0;
    virtual KPallexModuleIdListData *idsData() = 0;
    virtual void receiveMessage(const QSharedPointer<ForcedUpdateMessage> &message) = 0;
    virtual QString getTranslation(const QString &key, const QString &defaultText) = 0;
    virtual QVariantMap getTranslations(const QString &key) = 0;
    virtual void handleAccountChangedRequest() = 0;

signals:
    void projectCacheLoaded(int projectId, bool hasData);
};
