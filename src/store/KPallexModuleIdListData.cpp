#include "store/KPallexModuleIdListData.h"

#include "KPallexCommonFilters.h"
#include "KPallexExport.h"
#include "foundation/KPallexConfig.h"
#include "foundation/KPallexLog.h"
#include "foundation/KPallexStoreFile.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexClock.h"
#include "telemetry/KPallexTlmEvents.h"

#include <platform/NamedMutex.h>
#include <platform/PrivateFiles.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLockFile>
#include <QStringList>

namespace {

const QString kIdsKey = QStringLiteral("ids");
const QString kVersionKey = QStringLiteral("version");
const QString kDeadlineKey = QStringLiteral("deadline");
const QString kFiltersKey = QStringLiteral("filters");

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QList<qulonglong> toIds(const QStringList &texts)
{
    QList<qulonglong> ids;
    ids.reserve(texts.size());
    for (const QString &id : texts)
        ids.append(id.toULongLong());
    return ids;
}

// QSettings holds this lock file (QLockFile on "<file>.lock") for the whole of every write of the
// INI file, temporary file included: a named one beside the file where the file system cannot
// make unnamed ones.
QString settingsLockPath(const QString &iniPath)
{
    return iniPath + QStringLiteral(".lock");
}

} // namespace

KPallexModuleIdListData::KPallexModuleIdListData(const QString &directory, int projectId)
    : m_directory(directory), m_path(directory + KPallexUtils::idsFileName().arg(projectId)),
      m_projectId(projectId), m_semaphoreName(KPallexUtils::idsSemaphoreName())
{
}

KPallexModuleIdListData::~KPallexModuleIdListData() = default;

QSettings &KPallexModuleIdListData::settings(bool sync)
{
    // Neither read nor written through a link at the file's name.
    kplatform::removeLinkAt(nativePath(m_path));
    if (!m_settings)
        m_settings = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    else if (sync)
        m_settings->sync();
    return *m_settings;
}

void KPallexModuleIdListData::loadGroup(const QString &groupName)
{
    QSettings &ini = *m_settings;
    ini.beginGroup(groupName);
    const QStringList ids = ini.value(kIdsKey).toStringList();
    m_version = ini.value(kVersionKey).toLongLong();
    m_deadline = ini.value(kDeadlineKey).toDateTime();
    m_filters = ini.value(kFiltersKey).toMap();
    ini.endGroup();

    // The ids always belong to the group just loaded, an empty list included: ids of an earlier
    // group beside this group's filters would be handed to the resolver as this group's.
    m_ids = toIds(ids);
}

IdsReadStatus KPallexModuleIdListData::readIdsDataForGroupName(qint64 version,
                                                               const QString &groupName, bool sync)
{
    QSettings &ini = settings(sync);
    if (!ini.childGroups().contains(groupName))
        return IdsReadStatus::NotFound;
    logInfo(m_projectId, QStringLiteral("KPallexModuleIdListData::readIdsDataForGroupName"),
            QStringLiteral("filter MD5 is %1").arg(groupName));

    // A group written with an empty answer holds the key with an empty list; only a group
    // without the key has no ids stored.
    const bool hasIds = ini.contains(groupName + QLatin1Char('/') + kIdsKey);
    loadGroup(groupName);
    if (m_version != version)
        return IdsReadStatus::VersionMismatch;
    if (!hasIds)
        return IdsReadStatus::Empty;
    if (m_deadline < KPallexClock::currentDateTime())
        return IdsReadStatus::Expired;
    return IdsReadStatus::Valid;
}

IdsReadStatus KPallexModuleIdListData::readIdsDataForFilters(qint64 version,
                                                             const QVariantMap &filters)
{
    return readIdsDataForGroupName(version, KPallexUtils::filtersMd5(filters), true);
}

QString KPallexModuleIdListData::groupMatching(const QVariantMap &filters)
{
    QSettings &ini = settings(true);
    const QStringList groups = ini.childGroups();
    for (const QString &group : groups) {
        const QVariantMap stored = ini.value(group + QLatin1Char('/') + kFiltersKey).toMap();
        if (KPallexCommonFilters::matchTypeAsCompare(stored, filters) ==
            KPallexCommonFilters::Match::Equal)
            return group;
    }
    return QString();
}

void KPallexModuleIdListData::findIdsGroupByFilters(qint64 version, const QVariantMap &filters)
{
    const QString group = groupMatching(filters);
    if (!group.isEmpty())
        readIdsDataForGroupName(version, group, false);
}

QList<qulonglong> KPallexModuleIdListData::idsMatching(const QVariantMap &filters)
{
    const QString group = groupMatching(filters);
    if (group.isEmpty())
        return m_ids;
    return toIds(m_settings->value(group + QLatin1Char('/') + kIdsKey).toStringList());
}

bool KPallexModuleIdListData::setIdsData(const QVariantMap &filters, const QList<qulonglong> &ids,
                                         qint64 version, qint64 lifetimeSecs, KPallexError *error)
{
    if (filters.isEmpty()) {
        if (error)
            error->setError(KPallexError::IdsDataError, 0,
                            QStringLiteral("ids or filters is empty"));
        return false;
    }
    m_ids = ids;
    m_filters = filters;
    return saveIdsData(version, lifetimeSecs, error);
}

bool KPallexModuleIdListData::saveIdsData(qint64 version, qint64 lifetimeSecs, KPallexError *error)
{
    m_version = version;
    m_deadline = KPallexClock::currentDateTime().addSecs(lifetimeSecs);
    const QString group = KPallexUtils::filtersMd5(m_filters);
    logInfo(
        m_projectId, QStringLiteral("KPallexModuleIdListData::saveIdsData"),
        QStringLiteral("filter MD5 is %1, current filter is: %2")
            .arg(group, QString::fromUtf8(getJsonData(QJsonObject::fromVariantMap(m_filters)))));

    QStringList ids;
    ids.reserve(m_ids.size());
    for (qulonglong id : qAsConst(m_ids))
        ids.append(QString::number(id));

    kplatform::makePrivateFolder(nativePath(m_directory));
    QSettings &ini = settings(false);
    ini.beginGroup(group);
    ini.setValue(kIdsKey, ids);
    ini.setValue(kVersionKey, m_version);
    ini.setValue(kDeadlineKey, m_deadline);
    ini.setValue(kFiltersKey, m_filters);
    ini.endGroup();
    KPallexConfig::commitSettings(ini);
    if (ini.status() != QSettings::NoError) {
        logInfo(m_projectId, QStringLiteral("KPallexModuleIdListData::saveIdsData"),
                QStringLiteral("ids syncError, fileName: %1").arg(m_path));
        if (error)
            error->setError(KPallexError::IdsDataError, 0, QStringLiteral("ids sync error"));
        return false;
    }
    return true;
}

void KPallexModuleIdListData::removeOlderIdsGroups(qint64 version)
{
    QSettings &ini = settings(true);
    const QStringList groups = ini.childGroups();
    for (const QString &group : groups) {
        if (ini.value(group + QLatin1Char('/') + kVersionKey).toLongLong() < version)
            ini.remove(group);
    }
    KPallexConfig::commitSettings(ini);
}

void KPallexModuleIdListData::removeInvalidIdsFile()
{
    const QString tag = QStringLiteral("KPallexModuleIdListData::removeInvalidIdsFile");
    const QString idsName = KPallexUtils::idsFileName().arg(m_projectId);

    // Lock order: the ids semaphore, then the settings lock of the file (the caller may hold the
    // project mutex before both). A holder that died frees the semaphore with its process; a live
    // one that does not finish in time only makes this clean-up wait for a later cycle.
    kplatform::NamedSemaphore semaphore(m_semaphoreName.toStdString(), 1);
    if (!semaphore.acquire(kCleanupWaitMs))
        return;
    const QDir dir(m_directory);
    if (!dir.exists())
        return;
    // Holding the settings lock of the file keeps every process's QSettings from writing it
    // meanwhile, so a temporary file found now was left behind by a writer that crashed and the
    // file itself is not being replaced. The lock file is the lock itself and is left alone.
    const QString iniPath = dir.filePath(idsName);
    QLockFile settingsLock(settingsLockPath(iniPath));
    if (!settingsLock.tryLock(kCleanupWaitMs))
        return;
    const QString lockName = QFileInfo(settingsLockPath(iniPath)).fileName();
    bool idsFileRemoved = false;
    qint64 oversizedFileSize = -1;

    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Unsorted);
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        if (!name.startsWith(idsName) || name == lockName)
            continue;
        if (name == idsName) {
            const qint64 size = file.size();
            if (size <= kMaxIdsFileSize)
                continue;
            const bool removed = QFile::remove(file.filePath());
            idsFileRemoved = idsFileRemoved || removed;
            logInfo(m_projectId, tag,
                    QStringLiteral("file %1; file sieze: %2; removed %3;")
                        .arg(name)
                        .arg(size)
                        .arg(flag(removed)));
            oversizedFileSize = size;
        } else {
            logInfo(m_projectId, tag,
                    QStringLiteral("temp file %1 removed %2")
                        .arg(name, flag(QFile::remove(file.filePath()))));
        }
    }
    settingsLock.unlock();
    // Sampling may wait for the hardware id: not while every process's writer waits for us.
    if (oversizedFileSize >= 0)
        reportIdsFileEvent(m_projectId, idsName, oversizedFileSize);
    // What this process cached of the file went with it. Dropped only after the lock is given
    // back: a settings object that still had changes to write would wait for that lock.
    if (idsFileRemoved)
        m_settings.reset();
}
