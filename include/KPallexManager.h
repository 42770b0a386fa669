#pragma once
// The host's view of the module: one manager per process, reached through
// GetKPallexManagerInstance. The slot order of the operations is the contract with the host;
// new operations go at the end, never in between. The host never deletes the manager.
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtGlobal>

#include <functional>
#include <map>
#include <string>

class QObject;
class KPallexData;
class KPallexDataEx;
class KOrreryJsApiHandle;

// A pushed message as the host's channel delivers it: headers and body.
using KPallexMessageHeaders = std::map<std::string, std::string>;
using KPallexMessageList = QList<QPair<KPallexMessageHeaders, QByteArray>>;

class KPallexManager
{
public:
    virtual KOrreryJsApiHandle *jsApiHandle() = 0;
    virtual void init() = 0;
    // `slot` is a method reference as Qt's SLOT macro writes it ("1onUpdated(qint64,qint64)");
    // the receiver's method is later called with the project id and the module id.
    virtual void addWatch(qint64 projectId, qint64 moduleId, QObject *receiver,
                          const QString &slot) = 0;
    virtual void addWatch(qint64 moduleId, QObject *receiver, const QString &slot) = 0;
    virtual void removeWatch(qint64 projectId, qint64 moduleId, QObject *receiver,
                             const QString &slot) = 0;
    virtual void removeWatch(qint64 moduleId, QObject *receiver, const QString &slot) = 0;
    virtual void addFilter(qint64 projectId, const QString &key, const QVariant &value) = 0;
    virtual void addFilter(const QString &key, const QVariant &value) = 0;
    virtual void removeFilter(qint64 projectId, const QString &key) = 0;
    virtual void removeFilter(const QString &key) = 0;
    virtual QSharedPointer<KPallexData> getData(qint64 projectId, qint64 id) = 0;
    virtual QSharedPointer<KPallexData> getData(qint64 id) = 0;
    virtual QSharedPointer<KPallexDataEx> getDataEx(qint64 projectId, qint64 id) = 0;
    virtual QSharedPointer<KPallexDataEx> getDataEx(qint64 id) = 0;
    virtual void addAllRequest() = 0;
    virtual void addInitFinishedWatch(QObject *receiver, const QString &slot) = 0;
    virtual void addInitFinishedWatch(qint64 projectId, QObject *receiver, const QString &slot) = 0;
    virtual bool isInited() = 0;
    virtual bool isInited(qint64 projectId) = 0;
    virtual bool addProjectCacheLoadedWatch(QObject *context,
                                            std::function<void(int, bool)> callback) = 0;
    virtual void pushMessage(const KPallexMessageHeaders &headers, const QByteArray &body) = 0;
    virtual void pushMessageList(const KPallexMessageList &messages) = 0;
    virtual QString getTranslation(const QString &key, qint64 projectId,
                                   const QString &defaultText) = 0;
    virtual QVariantMap getTranslations(const QString &key, qint64 projectId) = 0;
    virtual void requestAccountChanged(qint64 projectId) = 0;

protected:
    ~KPallexManager() = default;
};

Q_DECLARE_METATYPE(KPallexMessageList)
