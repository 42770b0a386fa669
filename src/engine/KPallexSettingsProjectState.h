#pragma once
// The shared state of one project read straight from the module's settings store, in the layout
// every process writes: the string list "<pid>/notify/notify" (element 0 the next request time
// in Qt's text date format) and the map "<pid>/filters"; "_lang" forms while language packs are
// on. Other processes write the store, so every read syncs first.
#include "engine/KPallexProjectState.h"

#include <QSettings>
#include <QWeakPointer>

class KPallexSettingsProjectState : public KPallexProjectState
{
public:
    KPallexSettingsProjectState(qint64 projectId, const QWeakPointer<QSettings> &settings);

    void nextRequestTime(QDateTime &out) override;
    void filters(QVariantMap &out) override;

private:
    QString m_projectGroup;
    QWeakPointer<QSettings> m_settings;
};
