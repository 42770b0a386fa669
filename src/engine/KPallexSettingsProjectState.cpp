/*
 * Reads one project's next request time and filter map from a settings store held by weak
 * reference. If the store is gone, both readers return with the caller's output unchanged. Key
 * names are chosen per call, so a switch of language pack mode shows at the next read.
 */
#include "engine/KPallexSettingsProjectState.h"

#include "foundation/KPallexUtils.h"

namespace {

QString notifyName()
{
    return KPallexUtils::isLangPackMode() ? QStringLiteral("notify_lang")
                                          : QStringLiteral("notify");
}

QString filtersName()
{
    return KPallexUtils::isLangPackMode() ? QStringLiteral("filters_lang")
                                          : QStringLiteral("filters");
}

} // namespace

KPallexSettingsProjectState::KPallexSettingsProjectState(qint64 projectId,
                                                         const QWeakPointer<QSettings> &settings)
    : m_projectGroup(QString::number(projectId)), m_settings(settings)
{
}

void KPallexSettingsProjectState::nextRequestTime(QDateTime &out)
{
    const QSharedPointer<QSettings> settings = m_settings.toStrongRef();
    if (!settings)
        return;
    settings->sync();
    const QString name = notifyName();
    settings->beginGroup(m_projectGroup);
    settings->beginGroup(name);
    const QStringList list = settings->value(name).toStringList();
    settings->endGroup();
    settings->endGroup();
    // A missing or empty list keeps the caller's value, but text that does not parse sets an
    // invalid QDateTime.
    if (!list.isEmpty())
        out = QDateTime::fromString(list.first(), Qt::TextDate);
}

void KPallexSettingsProjectState::filters(QVariantMap &out)
{
    const QSharedPointer<QSettings> settings = m_settings.toStrongRef();
    if (!settings)
        return;
    settings->sync();
    settings->beginGroup(m_projectGroup);
    // A missing entry replaces the caller's map with an empty one.
    out = settings->value(filtersName()).toMap();
    settings->endGroup();
}
