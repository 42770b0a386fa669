#include "KPallexProcessNotify.h"

#include "KICNotifyDispatcher.h"
#include "foundation/KPallexConfig.h"
#include "foundation/KPallexLog.h"
#include "foundation/KPallexUtils.h"
#include "identity/KPallexFilterSources.h"
#include "store/KPallexClock.h"

#include <platform/SettingsWrite.h>

#include <QSharedPointer>

namespace {

bool isLangPackMode()
{
    return KPallexUtils::isLangPackMode();
}

QString notifyName()
{
    return isLangPackMode() ? QStringLiteral("notify_lang") : QStringLiteral("notify");
}

QString filtersName()
{
    return isLangPackMode() ? QStringLiteral("filters_lang") : QStringLiteral("filters");
}

QString flowControlKey(qint64 projectId)
{
    return QString::number(projectId) + QStringLiteral("/previousFlowControlTime");
}

// What another process may have written: read from the file as it lies, not from the copy Qt
// keeps of it in this process, which can be older than the file it says it holds.
QVariant readShared(const QSettings &settings, const QString &key)
{
    return kplatform::readSettingsValue(settings, key);
}

} // namespace

KPallexProcessNotify::KPallexProcessNotify(KPallexProcessNotifyClient *reply,
                                           const QWeakPointer<QSettings> &settings)
    : m_state(std::make_unique<SharedProjectState>()), m_settings(settings), m_reply(reply)
{
    // The copy starts from what the other processes stored, not from zeros: the first write of
    // a new process (the next time alone, or a failed run's kept stamp) would otherwise store
    // version and stamp 0 for everyone. What was stored before this process is no news to it:
    // its reply reads the files at its start anyway.
    QStringList stored;
    readStateList(stored);
    *m_state = SharedProjectState::fromList(stored);
    connect(this, SIGNAL(changed()), this, SLOT(onChanged()));
    initNotifier();
}

KPallexProcessNotify::~KPallexProcessNotify()
{
    // The watch goes first: its callback may be running on a pool thread.
    m_dispatcher.reset();
}

void KPallexProcessNotify::initNotifier()
{
    m_dispatcher.reset(); // stops an earlier watch before its replacement starts
    m_dispatcher = std::make_unique<KIC::NotifyDispatcher>();
    const QString path = notifyKeyPath();
    const qint64 projectId = m_reply ? m_reply->item().id() : 0;
    auto notifier = std::make_shared<KIC::BroadcastNotifier>(
        path.toStdString(), [this] { return onNotified(); },
        [this, projectId, path](int code) { onNotifierError(projectId, path, code); });
    if (!notifier->isValid()) {
        onNotifierError(projectId, path, 0);
        return;
    }
    // Published before the first callback can come, so that an error 1 of that callback is
    // not overwritten.
    m_watching.store(true, std::memory_order_release);
    if (m_dispatcher->addNotifier(std::move(notifier)) != KIC::kAdded)
        m_watching.store(false, std::memory_order_release);
}

QString KPallexProcessNotify::notifyKeyPath() const
{
    // The store's registry key: Software\<organisation>\<application>\<group...>, then the
    // project and N.
    const QSharedPointer<QSettings> settings = m_settings.toStrongRef();
    if (!settings || !m_reply)
        return QString();
    QStringList parts{QStringLiteral("Software"), settings->organizationName(),
                      settings->applicationName()};
    const QString group = settings->group();
    if (!group.isEmpty())
        parts += group.split(QLatin1Char('/'));
    parts << QString::number(m_reply->item().id()) << notifyName();
    return parts.join(QLatin1Char('\\'));
}

bool KPallexProcessNotify::onNotified()
{
    emit changed();
    return true;
}

void KPallexProcessNotify::onNotifierError(qint64 projectId, const QString &path, int code)
{
    // Error 2 is the dispatcher stopping with this object: nothing failed.
    if (code == KIC::kErrorDispatcherStopped)
        return;
    KPallexError error;
    error.setError(KPallexError::ReadDataError, code,
                   code == 0 ? QStringLiteral("registry watch of %1 could not be set up; the "
                                              "shared state is read on the poll timer")
                                   .arg(path)
                             : QStringLiteral("registry watch of %1 ended; the shared state is "
                                              "read on the poll timer")
                                   .arg(path));
    logError(projectId, QStringLiteral("KPallexProcessNotify::onNotifierError"), error);
    m_watching.store(false, std::memory_order_release);
}

void KPallexProcessNotify::refreshUnwatched()
{
    if (isWatching())
        return;
    // Watch again (the folder may be back), then catch up with what went unnoticed.
    initNotifier();
    onChanged();
}

void KPallexProcessNotify::onChanged()
{
    QStringList list;
    readStateList(list);
    const SharedProjectState parsed = SharedProjectState::fromList(list);
    if (m_reply && m_state && parsed.nextRequestTime.isValid()) {
        m_state->nextRequestTime = parsed.nextRequestTime;
        m_reply->onNextRequestTimeChanged(parsed.nextRequestTime);
    }
    compareVersions(parsed);
}

void KPallexProcessNotify::compareVersions(const SharedProjectState &parsed)
{
    if (!m_reply || !m_state)
        return;
    const SharedProjectState::Changes changes = m_state->takeNewer(parsed, isLangPackMode());
    if (changes.configChanged || changes.stampChanged)
        m_reply->onVersionChanged(changes.configChanged, changes.stampChanged,
                                  m_state->configVersion, m_state->changeStamp,
                                  m_state->langVersion);
}

QString KPallexProcessNotify::projectKey(const QString &rest) const
{
    return QString::number(m_reply->item().id()) + QLatin1Char('/') + rest;
}

void KPallexProcessNotify::readStateList(QStringList &out)
{
    out.clear();
    const QSharedPointer<QSettings> settings = m_settings.toStrongRef();
    if (!settings || !m_reply)
        return;
    const QString name = notifyName();
    out = readShared(*settings, projectKey(name + QLatin1Char('/') + name)).toStringList();
}

void KPallexProcessNotify::writeState(KPallexError *error)
{
    const QSharedPointer<QSettings> settings = m_settings.toStrongRef();
    if (!settings || !m_reply || !m_state)
        return;
    const QString name = notifyName();
    if (KPallexConfig::writeSetting(*settings, projectKey(name + QLatin1Char('/') + name),
                                    m_state->toList(isLangPackMode())))
        return;
    // The other processes keep waiting for a time and a version that never come.
    KPallexError failure;
    failure.setError(KPallexError::FileReplaceError, 0,
                     QStringLiteral("the shared state could not be written to the settings file %1")
                         .arg(settings->fileName()));
    logError(m_reply->item().id(), QStringLiteral("KPallexProcessNotify::writeState"), failure);
    if (error)
        *error = failure;
}

void KPallexProcessNotify::nextRequestTime(QDateTime &out)
{
    QStringList list;
    readStateList(list);
    if (!list.isEmpty())
        out = QDateTime::fromString(list.front(), Qt::TextDate);
}

void KPallexProcessNotify::filters(QVariantMap &out)
{
    const QSharedPointer<QSettings> settings = m_settings.toStrongRef();
    if (!settings || !m_reply)
        return;
    out = m_unstoredFilters ? *m_unstoredFilters
                            : readShared(*settings, projectKey(filtersName())).toMap();
}

void KPallexProcessNotify::setFilters(const QVariantMap &filters)
{
    const QSharedPointer<QSettings> settings = m_settings.toStrongRef();
    if (!settings || !m_reply)
        return;
    // Filters the store could not take (a full disk) stay this process's own until a write goes
    // through: its runs still send them.
    if (KPallexConfig::writeSetting(*settings, projectKey(filtersName()), filters))
        m_unstoredFilters.reset();
    else
        m_unstoredFilters = filters;
}

void KPallexProcessNotify::initFilters(const QVariantMap &filters)
{
    setFilters(filters);
}

void KPallexProcessNotify::addFilter(const QString &key, const QVariant &value)
{
    QVariantMap map;
    filters(map);
    map[key] = value;
    if (key == QLatin1String("user_id"))
        map[QStringLiteral("latest_login_user_id")] = QString::number(lastLoginUserId());
    setFilters(map);
}

void KPallexProcessNotify::removeFilter(const QString &key)
{
    QVariantMap map;
    filters(map);
    map.remove(key);
    setFilters(map);
}

void KPallexProcessNotify::saveVersions(qint64 secs, qint64 configVersion, bool keepStamp,
                                        bool defaultLanguageInUse, qint64 langVersion,
                                        bool langChanged, KPallexError *error)
{
    if (!m_state)
        return;
    const qint64 stamp =
        keepStamp ? m_state->changeStamp : KPallexClock::currentDateTime().toMSecsSinceEpoch();
    updateState(secs, configVersion, stamp, defaultLanguageInUse, langVersion, langChanged, error);
}

void KPallexProcessNotify::setNextTime(qint64 secs, bool defaultLanguageInUse, KPallexError *error)
{
    updateState(secs, 0, 0, defaultLanguageInUse, -1, false, error);
}

void KPallexProcessNotify::updateState(qint64 secs, qint64 configVersion, qint64 changeStamp,
                                       bool defaultLanguageInUse, qint64 langVersion,
                                       bool langChanged, KPallexError *error)
{
    if (!m_settings.toStrongRef() || !m_reply || !m_state)
        return;
    m_state->nextRequestTime = KPallexClock::currentDateTime().addSecs(secs);
    if (configVersion > 0)
        m_state->configVersion = configVersion;
    if (changeStamp > 0)
        m_state->changeStamp = changeStamp;
    if (isLangPackMode()) {
        m_state->defaultLanguageInUse = defaultLanguageInUse;
        m_state->langChanged = langChanged;
        if (langVersion > 0)
            m_state->langVersion = langVersion;
    }
    writeState(error);
}

bool KPallexProcessNotify::isFlowControlElapsed(qint64 projectId)
{
    const QSharedPointer<QSettings> settings = m_settings.toStrongRef();
    if (!settings)
        return false;
    const QDateTime stored = readShared(*settings, flowControlKey(projectId)).toDateTime();
    if (!stored.isValid())
        return true; // never flow-controlled: long past
    // The window's last second still counts as inside it.
    const qint64 elapsed = KPallexClock::now() - stored.toSecsSinceEpoch();
    return elapsed > static_cast<qint64>(KPallexConfig::flowControlDuration());
}

void KPallexProcessNotify::markFlowControlTime(qint64 projectId)
{
    const QSharedPointer<QSettings> settings = m_settings.toStrongRef();
    if (!settings)
        return;
    KPallexConfig::writeSetting(*settings, flowControlKey(projectId),
                                KPallexClock::currentDateTime());
}
