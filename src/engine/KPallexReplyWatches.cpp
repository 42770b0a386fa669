// The host's watches on single modules and the project's filter map. Both arrive on the worker
// from the core's queued slots and take no lock: the worker is the only writer of m_data and
// m_watchers. Filters are not kept here but in the shared state, so that every host process
// sends the same map.
#include "engine/KPallexNotify.h"
#include "engine/KPallexReply.h"
#include "foundation/KPallexLog.h"

namespace {

const char kNotifySignal[] = "2onNotify(qint64, qint64)";

} // namespace

void KPallexReply::addWatch(qint64 moduleId, const QPointer<QObject> &receiver, const QString &slot)
{
    logDebugInfo(KPallexDebugLine::ReplyAddWatch, m_item.id(), moduleId, slot);
    QObject *target = receiver.data();
    if (target == nullptr)
        return;
    const QByteArray method = slot.toLatin1();
    QSharedPointer<KPallexNotify> notifier = m_watchers.value(moduleId);
    if (notifier) {
        QObject::connect(notifier.data(), kNotifySignal, target, method.constData());
    } else {
        notifier.reset(new KPallexNotify);
        // A notifier nobody listens to would take in the module's current data and keep them
        // from the first receiver that does connect.
        if (!QObject::connect(notifier.data(), kNotifySignal, target, method.constData()))
            return;
        m_watchers.insert(moduleId, notifier);
    }
    notifyNode(notifier, moduleId, m_dataIndex.find(moduleId));
}

void KPallexReply::removeWatch(qint64 moduleId, const QPointer<QObject> &receiver,
                               const QString &slot)
{
    log(QStringLiteral("removeWatch"),
        QStringLiteral("module ID: %1; slot name: %2").arg(moduleId).arg(slot));
    QObject *target = receiver.data();
    if (target == nullptr) {
        log(QStringLiteral("removeWatch"),
            QStringLiteral("dangling pointer or null pointer occurred"));
        return;
    }
    bool disconnected = false;
    const auto entry = m_watchers.find(moduleId);
    if (entry != m_watchers.end()) {
        disconnected = QObject::disconnect(entry.value().data(), kNotifySignal, target,
                                           slot.toLatin1().constData());
        // Only this receiver leaves; the module's other receivers keep their notifier, and with
        // it the memory of what they were last told.
        if (!entry.value()->hasReceivers())
            m_watchers.erase(entry);
    }
    log(QStringLiteral("removeWatch"), QStringLiteral("disconnected %1").arg(disconnected ? 1 : 0));
}

void KPallexReply::notifyForChild(const QSharedPointer<KPallexNotify> &notifier, qint64 moduleId,
                                  KPallexDataImpl &tree)
{
    notifyNode(notifier, moduleId, dynamic_cast<const KPallexDataImpl *>(tree.findById(moduleId)));
}

void KPallexReply::notifyNode(const QSharedPointer<KPallexNotify> &notifier, qint64 moduleId,
                              const KPallexDataImpl *node)
{
    if (!notifier)
        return;
    if (node) {
        notifier->notify(m_item.id(), moduleId, node->effectiveCopy());
        return;
    }
    logDebugInfo(KPallexDebugLine::ReplyNotifyForChildMissing, m_item.id(), moduleId);
    notifier->notify(m_item.id(), moduleId, KPallexDataImpl());
}

void KPallexReply::loadFilters(QVariantMap &out)
{
    if (m_processNotify)
        m_processNotify->filters(out);
}

void KPallexReply::initFilters(const QVariantMap &filters)
{
    if (m_processNotify)
        m_processNotify->initFilters(filters);
}

void KPallexReply::addFilter(const QString &key, const QVariant &value)
{
    if (m_processNotify)
        m_processNotify->addFilter(key, value);
}

void KPallexReply::removeFilter(const QString &key)
{
    if (m_processNotify)
        m_processNotify->removeFilter(key);
}
