#include "engine/KPallexNotify.h"

#include "foundation/KPallexLog.h"

#include <QMetaMethod>

KPallexNotify::KPallexNotify(QObject *parent) : QObject(parent) {}

KPallexNotify::~KPallexNotify() = default;

void KPallexNotify::notify(qint64 projectId, qint64 dataId, const KPallexDataImpl &data)
{
    if (m_lastNotifiedData == data) {
        logDebugInfo(KPallexDebugLine::NotifyDataNotUpdated, projectId, projectId, dataId);
        return;
    }
    m_lastNotifiedData = data;
    logDebugInfo(KPallexDebugLine::NotifyDataUpdated, projectId, dataId);
    emit onNotify(projectId, dataId);
}

bool KPallexNotify::hasReceivers() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&KPallexNotify::onNotify));
}
