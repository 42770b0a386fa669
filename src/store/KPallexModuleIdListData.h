#pragma once
// The ids answers of one project, kept per filter set in an INI file in the data directory so
// that a process reuses a stored list while the filters and the version are unchanged and its
// lifetime has not run out. One group per filter set, named by the set's digest:
//
//   [<filtersMd5>]
//   ids=<the ids as decimal texts>   version=<config version>
//   deadline=<write time + lifetime> filters=<the filter map>
//
// Several processes share the file; QSettings merges on sync and readers sync before looking.
// Only the worker thread uses a store.
#include "KPallexError.h"

#include <QDateTime>
#include <QList>
#include <QSettings>
#include <QString>
#include <QVariantMap>
#include <memory>

enum class IdsReadStatus : int
{
    Valid = 0,
    NotFound = 1,
    Expired = 2,
    VersionMismatch = 3,
    Empty = 4
};

class KPallexModuleIdListData
{
public:
    // Ids files above this size are deleted whole by the clean-up.
    static constexpr qint64 kMaxIdsFileSize = 307200;
    // How long the clean-up waits for another process's clean-up or settings write.
    static constexpr int kCleanupWaitMs = 2000;

    // directory: the data directory, ending in "/". No file is touched here.
    KPallexModuleIdListData(const QString &directory, int projectId);
    ~KPallexModuleIdListData();
    KPallexModuleIdListData(const KPallexModuleIdListData &) = delete;
    KPallexModuleIdListData &operator=(const KPallexModuleIdListData &) = delete;

    // Loads the group into the store (unless it is missing) and judges it against version.
    IdsReadStatus readIdsDataForGroupName(qint64 version, const QString &groupName, bool sync);
    IdsReadStatus readIdsDataForFilters(qint64 version, const QVariantMap &filters);
    // Loads the first group whose stored filter map equals filters; nothing when none does.
    void findIdsGroupByFilters(qint64 version, const QVariantMap &filters);
    // The ids findIdsGroupByFilters would leave in ids() for these filters, without loading
    // them: the stored group's, or ids() as they are when no group has these filters.
    QList<qulonglong> idsMatching(const QVariantMap &filters);
    // Keeps ids and filters and writes their group. An empty ids list is a valid answer.
    bool setIdsData(const QVariantMap &filters, const QList<qulonglong> &ids, qint64 version,
                    qint64 lifetimeSecs, KPallexError *error);
    // Writes the group of the store's filters.
    bool saveIdsData(qint64 version, qint64 lifetimeSecs, KPallexError *error);
    // Removes every group of a version lower than version.
    void removeOlderIdsGroups(qint64 version);
    // Deletes an oversized ids file and files left behind by crashed writers of it.
    void removeInvalidIdsFile();

    const QList<qulonglong> &ids() const { return m_ids; }
    const QVariantMap &filters() const { return m_filters; }
    const QDateTime &deadline() const { return m_deadline; }
    qint64 version() const { return m_version; }
    const QString &path() const { return m_path; }

private:
    QSettings &settings(bool sync);
    void loadGroup(const QString &groupName);
    // The first stored group whose filters equal these, empty when none does.
    QString groupMatching(const QVariantMap &filters);

    QList<qulonglong> m_ids;
    QVariantMap m_filters;
    QDateTime m_deadline;
    std::unique_ptr<QSettings> m_settings;
    QString m_directory;
    QString m_path;
    qint64 m_projectId;
    qint64 m_version = 0;
    QString m_semaphoreName;
};
