#include "engine/KPallexManagerImpl.h"

#include "engine/KPallexProjectRegistry.h"
#include "jsapi/KOrreryJsApiHandle.h"

#include <KPallexData.h>
#include <KPallexDataEx.h>

#include <QSettings>
#include <QThread>

KPallexManagerImpl *KPallexManagerImpl::instance()
{
    static KPallexManagerImpl manager;
    return &manager;
}

KPallexManagerImpl::KPallexManagerImpl() : QObject(nullptr)
{
    m_jsApiHandle = new KOrreryJsApiHandle(this);
    qRegisterMetaType<KPallexItem>("const KPallexItem&");
    qRegisterMetaType<QPointer<QObject>>("const QPointer<QObject>&");
    qRegisterMetaType<KPallexMessageList>(
        "const QList<QPair<std::map<std::string, std::string>, QByteArray>>&");
}

KPallexManagerImpl::~KPallexManagerImpl() = default;

KOrreryJsApiHandle *KPallexManagerImpl::jsApiHandle()
{
    return m_jsApiHandle;
}

void KPallexManagerImpl::init() {}

void KPallexManagerImpl::addWatch(qint64, qint64, QObject *, const QString &) {}

void KPallexManagerImpl::addWatch(qint64 moduleId, QObject *receiver, const QString &slot)
{
    addWatch(KPallexProjectRegistry::defaultProjectId(), moduleId, receiver, slot);
}

void KPallexManagerImpl::removeWatch(qint64, qint64, QObject *, const QString &) {}

void KPallexManagerImpl::removeWatch(qint64 moduleId, QObject *receiver, const QString &slot)
{
    removeWatch(KPallexProjectRegistry::defaultProjectId(), moduleId, receiver, slot);
}

void KPallexManagerImpl::addFilter(qint64, const QString &, const QVariant &) {}

void KPallexManagerImpl::addFilter(const QString &key, const QVariant &value)
{
    addFilter(KPallexProjectRegistry::defaultProjectId(), key, value);
}

void KPallexManagerImpl::removeFilter(qint64, const QString &) {}

void KPallexManagerImpl::removeFilter(const QString &key)
{
    removeFilter(KPallexProjectRegistry::defaultProjectId(), key);
}

QSharedPointer<KPallexData> KPallexManagerImpl::getData(qint64, qint64)
{
    return {};
}

QSharedPointer<KPallexData> KPallexManagerImpl::getData(qint64 id)
{
    return getData(KPallexProjectRegistry::defaultProjectId(), id);
}

QSharedPointer<KPallexDataEx> KPallexManagerImpl::getDataEx(qint64, qint64)
{
    return {};
}

QSharedPointer<KPallexDataEx> KPallexManagerImpl::getDataEx(qint64 id)
{
    return getDataEx(KPallexProjectRegistry::defaultProjectId(), id);
}

void KPallexManagerImpl::addAllRequest() {}

void KPallexManagerImpl::addInitFinishedWatch(QObject *receiver, const QString &slot)
{
    addInitFinishedWatch(KPallexProjectRegistry::defaultProjectId(), receiver, slot);
}

void KPallexManagerImpl::addInitFinishedWatch(qint64, QObject *, const QString &) {}

bool KPallexManagerImpl::isInited()
{
    return isInited(KPallexProjectRegistry::defaultProjectId());
}

bool KPallexManagerImpl::isInited(qint64 projectId)
{
    QMutexLocker lock(&m_mutex);
    return m_initedProjects.contains(projectId);
}

bool KPallexManagerImpl::addProjectCacheLoadedWatch(QObject *, std::function<void(int, bool)>)
{
    return false;
}

void KPallexManagerImpl::pushMessage(const KPallexMessageHeaders &, const QByteArray &) {}

void KPallexManagerImpl::pushMessageList(const KPallexMessageList &) {}

QString KPallexManagerImpl::getTranslation(const QString &, qint64, const QString &defaultText)
{
    return defaultText;
}

QVariantMap KPallexManagerImpl::getTranslations(const QString &, qint64)
{
    return {};
}

void KPallexManagerImpl::requestAccountChanged(qint64) {}

void KPallexManagerImpl::clean() {}

void KPallexManagerImpl::onInitFinished(qint64) {}
