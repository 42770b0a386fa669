#pragma once
// A project's request cycle as the worker core reaches it. The core keeps one per project and
// calls it through this interface only; the getters run on the caller's thread, everything else
// on the worker.
#include "ForcedUpdateMessage.h"
#include "KPallexData.h"
#include "KPallexDataEx.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class INetworkReply;

class KPallexReplyHandler : public QObject
{
    Q_OBJECT
public:
    KPallexReplyHandler() = default;
    ~KPallexReplyHandler() override = default;

    // The network component's callbacks for this project's requests, passed on unchanged.
    virtual void onNetworkReadyRead(INetworkReply *reply) = 0;
    virtual void onNetworkFinished(INetworkReply *reply) = 0;
    virtual void start() = 0;
    virtual QSharedPointer<KPallexData> getData(qint64 id) = 0;
    virtual QSharedPointer<KPallexDataEx> getDataEx(qint64 id) = 0;
    virtual void addWatch(qint64 moduleId, const QPointer<QObject> &receiver,
                          const QString &slot) = 0;
    virtual void removeWatch(qint64 moduleId, const QPointer<QObject> &receiver,
                             const QString &slot) = 0;
    virtual void initFilters(const QVariantMap &filters) = 0;
    virtual void addFilter(const QString &key, const QVariant &value) = 0;
    virtual void removeFilter(const QString &key) = 0;
    virtual void notifyAll() = 0;
    virtual void receiveMessage(const QSharedPointer<ForcedUpdateMessage> &message) = 0;
    virtual QString getTranslation(const QString &key, const QString &defaultText) = 0;
    virtual QVariantMap getTranslations(const QString &key) = 0;
    virtual void handleAccountChangedRequest() = 0;

signals:
    void projectCacheLoaded(int projectId, bool hasData);
};
