// The reply's reads of what earlier cycles or other processes left on disk, and the getters.
#include "engine/KPallexReply.h"

#include "exchange/KPallexPerfScope.h"
#include "exchange/KPallexRequester.h"
#include "exchange/KPallexResolveData.h"
#include "foundation/KPallexLog.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexDataExImpl.h"
#include "store/KPallexModuleIdListData.h"
#include "telemetry/KPallexTlmEvents.h"

#include <platform/HappensBefore.h>

#include <cstdlib>
#include <utility>

namespace {

// The project whose data count without translations also in language-pack mode.
constexpr qint64 kProjectWithoutTranslations = 119;

const QString kVersionChanged = QStringLiteral("onVersionChanged");

// The ids store's ids as the resolver takes them.
QList<qint64> resolveIds(const QList<qulonglong> &stored)
{
    QList<qint64> ids;
    ids.reserve(stored.size());
    // saveData makes the opposite cast when it stores the ids, so a stored id gets its signed
    // value back here.
    for (const qulonglong id : stored)
        ids.append(static_cast<qint64>(id));
    return ids;
}

} // namespace

// Only a size over the limit makes this false. Any other error the store records here counts as a
// pass and is left for the read that follows. fromNew is written by the check, so callers look at
// their flag only after this call.
bool KPallexReply::checkDataFileSize(KPallexPublicData *store, bool *fromNew, DataFileKind kind,
                                     SizeCheckedFile checked, bool reportOverLimit)
{
    DataFileHeader header;
    KPallexError error;
    store->verifyDataFileSize(&header, fromNew, &error, kind, checked);
    if (error.code() != KPallexError::DataSizeOverLimit)
        return true;
    if (reportOverLimit)
        reportFileLoadCheck(header.version, header.payloadLength);
    return false;
}

// Posts one telemetry event and changes nothing. Without the configuration store or the ids store
// there is nothing to compare, and no event goes out.
void KPallexReply::reportFileLoadCheck(qint64 probeVersion, qint64 dataSize)
{
    if (!m_publicData || !m_idsData)
        return;
    FileLoadVerifyReport report;
    report.projectId = m_item.id();
    report.probeVersion = probeVersion;
    report.idsVersion = m_idsData->version();
    report.dataSize = dataSize;
    report.isProbeWithNewData = m_isProbeWithNewData;
    // Ids count as matched when they were stored for the version of the current file, not for that
    // of a new file beside it.
    report.hasMatchedIds = m_publicData->oldDataVersion() == m_idsData->version();
    // The comparison is strict: a size equal to the limit is reported as not passed, one byte less
    // as passed.
    report.isVerifiedPass = dataSize < KPallexUtils::maxLimitedSize();
    reportFileLoadVerifyEvent(report);
}

void KPallexReply::reportNewDataFile(qint64 version)
{
    // The size is that of the document held in memory. The 0 never reaches an event, since
    // reportFileLoadCheck returns without a configuration store.
    reportFileLoadCheck(version, m_publicData ? m_publicData->data().size() : 0);
}

// A caller passes detail when it needs the cause of a failure, as readOldData does to recognise a
// missing file. For the others a local record takes its place, because the result is worked out
// from both records.
bool KPallexReply::readStoreFile(KPallexPublicData *store, const QString &nameFormat,
                                 DataFileKind kind, KPallexError *detail,
                                 const KPallexPublicData::WhileChecking &whileChecking)
{
    KPallexError summary;
    KPallexError ownDetail;
    KPallexError *detailError = detail ? detail : &ownDetail;
    store->readOriginalData(m_item.fileKey().toLatin1(), m_item.iv().toLatin1(), &summary,
                            detailError, nameFormat, kind, whileChecking);
    // A failed store read sets both records; one alone is a read that went through.
    return !(summary.hasError() && detailError->hasError());
}

// False has four causes: no store, a file over the size limit, no new file, or a failed read. It
// is therefore no proof of damaged data.
bool KPallexReply::readNewData()
{
    if (!m_publicData || !checkDataFileSize(m_publicData.get(), &m_isProbeWithNewData,
                                            DataFileKind::Config, SizeCheckedFile::NewElseCurrent))
        return false;
    // The size check above has just set this flag; tested before it, the flag would tell of an
    // earlier check.
    if (!m_isProbeWithNewData) {
        log(QStringLiteral("readNewData"),
            QStringLiteral("no need read new Data, isProbeWithNewData:%1").arg(0));
        return false;
    }
    return readStoreFile(m_publicData.get(), KPallexUtils::newDataFileName(), DataFileKind::Config);
}

// Reads the current configuration file into the store. With resolveWhileChecking it also hands the
// store a callback that builds the tree ahead of time into m_prepared, where resolveStores picks
// it up if its inputs are still the same.
bool KPallexReply::readOldData(bool resolveWhileChecking)
{
    // Cleared before anything can return, so that a read that stops at the size check leaves no
    // tree of an earlier document behind.
    m_prepared.reset();
    // The size check looks at the file about to be read: a new file beside it is no reason to
    // skip the current one, nor is it deleted for a size the current file does not have.
    if (!m_publicData || !checkDataFileSize(m_publicData.get(), &m_isProbeWithNewData,
                                            DataFileKind::Config, SizeCheckedFile::Current))
        return false;
    KPallexPublicData::WhileChecking prepare;
    // Only the ids are needed besides the document; a language pack is read after it.
    if (resolveWhileChecking && !m_isLangPackMode && m_idsData && m_processNotify) {
        // The reset after the read and the pickup in resolveStores both rely on the callback
        // having ended when the store's read returns.
        prepare = [this](const QByteArray &document, quint32 format) {
            // What resolveStores will look up, without changing the ids store.
            QVariantMap filters;
            m_processNotify->filters(filters);
            // The inputs are kept beside the result, because resolveStores compares them before it
            // trusts the tree. The last member stays false until the resolve has gone through.
            PreparedTree prepared{document,
                                  format,
                                  resolveIds(m_idsData->idsMatching(filters)),
                                  KPallexDataImpl(m_item.id(), QString()),
                                  KPallexI18nImpl(),
                                  false};
            KPallexError error;
            // The empty last argument means no language pack; the condition around this callback
            // keeps language-pack mode out.
            KPallexResolveData::resolvePublicData(static_cast<int>(format), document, prepared.ids,
                                                  &prepared.tree, &prepared.translations, &error,
                                                  QByteArray());
            prepared.resolved = !error.hasError();
            m_prepared = std::move(prepared);
        };
    }
    KPallexError detail;
    const bool readOk = readStoreFile(m_publicData.get(), KPallexUtils::oldDataFileName(),
                                      DataFileKind::Config, &detail, prepare);
    // The document the callback saw did not pass the read, so the tree built from it must go too.
    if (!readOk)
        m_prepared.reset();
    // A missing file makes the next data phase ask for ids whatever the versions say, since
    // shouldRequestIds tests this flag first. Other read errors leave the flag as it was.
    if (detail.code() == KPallexError::FileNotFound)
        m_isPublicDataEmpty = true;
    return readOk;
}

bool KPallexReply::readNewI18nData()
{
    if (!m_i18nData ||
        !checkDataFileSize(m_i18nData.get(), &m_hasNewI18nFile, DataFileKind::UiLanguagePack,
                           SizeCheckedFile::NewElseCurrent))
        return false;
    if (!m_hasNewI18nFile)
        return false;
    // shouldRequestIds takes this flag and clears it: in language-pack mode a newly read pack can
    // make a run without an update ask for ids.
    m_isNewI18nRead = readStoreFile(m_i18nData.get(), QStringLiteral("new_i18n_%1"),
                                    DataFileKind::UiLanguagePack);
    return m_isNewI18nRead;
}

// Chooses between the two language packs by version: the UI pack if it has the configuration's
// version, else the default pack if that one has it, else the nearer of the two. The configuration
// must be read first, as read() and onVersionChanged do, because its version is the measure for
// both packs.
bool KPallexReply::readOldI18nData()
{
    if (!m_i18nData || !checkDataFileSize(m_i18nData.get(), &m_hasNewI18nFile,
                                          DataFileKind::UiLanguagePack, SizeCheckedFile::Current))
        return false;
    const bool readOk =
        readStoreFile(m_i18nData.get(), QStringLiteral("i18n_%1"), DataFileKind::UiLanguagePack);
    const qint64 cfg = m_publicData ? m_publicData->newDataVersion() : 0;
    const qint64 ui = m_i18nData->newDataVersion();
    // Two zeros are no match: cfg is also 0 when there is no configuration store.
    if (readOk && ui == cfg && cfg != 0) {
        m_useDefaultI18n = false;
        return true;
    }
    if (!m_defaultI18nData) {
        m_useDefaultI18n = false;
        return false;
    }
    bool defaultFromNew = false;
    // A local flag is used because m_hasNewI18nFile speaks of the UI pack. An oversized default
    // pack ends the choice here without an event, and the earlier choice stands.
    if (!checkDataFileSize(m_defaultI18nData.get(), &defaultFromNew,
                           DataFileKind::DefaultLanguagePack, SizeCheckedFile::Current, false))
        return false;
    const bool defaultReadOk = readStoreFile(m_defaultI18nData.get(), QStringLiteral("i18n_%1"),
                                             DataFileKind::DefaultLanguagePack);
    const qint64 def = m_defaultI18nData->newDataVersion();
    if (def == cfg && cfg != 0) {
        m_useDefaultI18n = true;
        return defaultReadOk;
    }
    // Neither pack fits: the one closer to the configuration is used from now on, and the
    // default pack once chosen is kept.
    if (!m_useDefaultI18n)
        m_useDefaultI18n = def != 0 && std::llabs(cfg - ui) > std::llabs(cfg - def);
    // False here means that neither pack has the configuration's version, not that there is no
    // pack: currentI18nData() may still supply one for the resolve.
    return false;
}

// Builds the tree and texts from what the stores hold in memory, reusing the tree readOldData
// prepared when it fits. The three stores used here are not tested for null; read() and
// onVersionChanged do that before they call.
bool KPallexReply::resolveStores(KPallexDataImpl *tree, KPallexI18nImpl *translations)
{
    const qint64 version = m_publicData->newDataVersion();
    QVariantMap filters;
    m_processNotify->filters(filters);
    // This selects the group that ids() then returns, so the two calls must keep this order.
    m_idsData->findIdsGroupByFilters(version, filters);
    const QList<qint64> ids = resolveIds(m_idsData->ids());
    const KPallexPublicData *language = m_isLangPackMode ? currentI18nData() : nullptr;
    // Taken out of the member whether it fits or not: a prepared tree serves one resolve at most
    // and does not stay in memory afterwards.
    const std::optional<PreparedTree> prepared = std::exchange(m_prepared, std::nullopt);
    // Comparing addresses is enough for the document. The prepared copy shares its buffer and
    // keeps it alive, so the same address and size mean the same bytes, and a large document need
    // not be compared in full. The ids are compared by value, since filters or ids groups may have
    // changed since the callback ran.
    if (prepared && !language && prepared->ids == ids &&
        prepared->format == m_publicData->format() &&
        prepared->document.constData() == m_publicData->data().constData() &&
        prepared->document.size() == m_publicData->data().size()) {
        *tree = prepared->tree;
        *translations = prepared->translations;
        // A prepared resolve that failed is reported as failed and not tried again, as the same
        // input would be parsed a second time.
        return prepared->resolved;
    }
    KPallexError error;
    KPallexResolveData::resolvePublicData(static_cast<int>(m_publicData->format()),
                                          m_publicData->data(), ids, tree, translations, &error,
                                          language ? language->data() : QByteArray());
    return !error.hasError();
}

// Loads what is on disk and dispatches it without asking the network. If a needed store is absent
// it returns early, and then neither the signal nor the callback is sent.
void KPallexReply::read()
{
    static const PerfProxy::KEnvState marker("KPallexReply::read", "");
    const KPallexPerfScope scope(marker);
    KPallexPublicData *language = m_isLangPackMode ? currentI18nData() : nullptr;
    if (!m_idsData || !m_publicData || !m_processNotify || (m_isLangPackMode && !language))
        return;
    // Comes before the read, whose callback already looks up the ids.
    m_idsData->removeInvalidIdsFile();
    readOldData(true);
    if (m_isLangPackMode)
        readOldI18nData();
    // Needs the version just read, so it cannot move up. If it drops ids that the prepared tree
    // was built with, resolveStores sees the difference and resolves again.
    m_idsData->removeOlderIdsGroups(m_publicData->newDataVersion());

    KPallexDataImpl tree(m_item.id(), QString());
    KPallexI18nImpl translations;
    // Whatever resolves is used: a start with damaged data still answers with what it has.
    resolveStores(&tree, &translations);
    dispatch(tree, translations, m_publicData->newDataVersion());

    bool hasData = !tree.children().isEmpty();
    if (m_isLangPackMode && m_item.id() != kProjectWithoutTranslations)
        hasData = hasData && translations.hasData();
    m_isInited = true;
    log(QStringLiteral("read"), QStringLiteral("data is available %1").arg(hasData ? 1 : 0));
    // Sent after dispatch, so that a receiver that calls a getter at once finds the new tree.
    emit projectCacheLoaded(static_cast<int>(m_item.id()), hasData);
    if (m_finishedCallback)
        m_finishedCallback(m_item.id(), hasData);
}

// Takes up what another process stored. A higher version leads to a read of the files; a new
// change stamp, or another language pack, leads to a resolve and a dispatch. Each failure on the
// way returns before the dispatch, so the getters keep answering from the old tree.
void KPallexReply::onVersionChanged(bool configChanged, bool stampChanged, qint64 configVersion,
                                    qint64 changeStamp, qint64 langVersion)
{
    if (!m_idsData || !m_publicData || !m_processNotify)
        return;
    logInfo(
        QStringLiteral("KPallexReply::onVersionChanged"),
        QStringLiteral("config version updated %1, updated to %2; ids updated %3, updated to %4")
            .arg(configChanged ? 1 : 0)
            .arg(configVersion)
            .arg(stampChanged ? 1 : 0)
            .arg(changeStamp));
    // Kept beside the pack versions because a switch from one pack to the other can leave the
    // version equal, say 7 before and 7 after, though the texts differ.
    const bool previousDefault = m_useDefaultI18n;
    qint64 langBefore = 0;
    qint64 langAfter = 0;
    if (configChanged) {
        // With version 8 in memory, being told 8 or less reads nothing; a new stamp still leads to
        // a resolve of what is in memory.
        if (configVersion > m_publicData->newDataVersion()) {
            // Outside language-pack mode only a new change stamp leads to a resolve.
            const bool readOk = readOldData(stampChanged);
            log(kVersionChanged,
                QStringLiteral("read old file successfully %1").arg(readOk ? 1 : 0));
            if (!readOk)
                return;
        }
        if (m_isLangPackMode) {
            const KPallexPublicData *before = currentI18nData();
            langBefore = before ? before->newDataVersion() : 0;
            const bool readOk = readOldI18nData();
            log(kVersionChanged,
                QStringLiteral("read old Language file successfully %1").arg(readOk ? 1 : 0));
            // If no pack version above 0 was named, a pack that is missing or does not fit is no
            // reason to stop.
            if (!readOk && langVersion > 0)
                return;
            const KPallexPublicData *after = currentI18nData();
            langAfter = after ? after->newDataVersion() : 0;
        }
    }
    // A newer version without a new change stamp is a failed cycle elsewhere: the store in
    // memory is refreshed, and nothing has changed for the watchers.
    if (!stampChanged && m_useDefaultI18n == previousDefault && langBefore == langAfter)
        return;

    KPallexDataImpl tree(m_item.id(), QString());
    KPallexI18nImpl translations;
    m_isPublicDataEmpty = false;
    log(kVersionChanged, QStringLiteral("read ids data"));
    // Stricter than read(): here a usable tree may already be in place, and a partly resolved one
    // must not replace it.
    if (!resolveStores(&tree, &translations)) {
        log(kVersionChanged, QStringLiteral("failed to resolve"));
        return;
    }
    dispatch(tree, translations, m_publicData->newDataVersion());
    if (m_finishedCallback)
        m_finishedCallback(m_item.id(), !tree.children().isEmpty());
}

// Puts a new state in place for the getters and then tells the watchers. Everything slow, the
// copies and the index, is done before the lock is taken.
void KPallexReply::dispatch(const KPallexDataImpl &data, const KPallexI18nImpl &translations,
                            qint64 configVersion)
{
    log(QStringLiteral("dispatch"),
        QStringLiteral("dispatch available data, configVersion:%1").arg(configVersion));
    // Always the new tree, even when it equals the old one by effectiveness: a module whose
    // window alone moved must keep its new window for the getters and the poll timer.
    auto tree = QSharedPointer<KPallexDataImpl>::create(data);
    KPallexDataIndex index;
    // Built from the tree that will be stored, since the index hands out pointers to nodes. Tree
    // and index must change under one lock, or a getter could look up a node of the wrong tree.
    index.rebuild(*tree);
    KPallexI18nImpl texts = translations;
    // A copy for the getters, so that the host thread does not have to touch the ids store, which
    // the worker changes.
    QVariantMap filters = m_idsData ? m_idsData->filters() : QVariantMap();
    {
        // A getter on the host thread waits for these swaps alone; what they hand back is the
        // old state, freed on this thread when the function returns.
        kplatform::OrderedMutexLocker locker(&m_mutex);
        m_data.swap(tree);
        m_dataIndex.swap(index);
        std::swap(m_i18n, texts);
        m_dispatchedFilters.swap(filters);
    }
    // Before the old state goes: freeing a large tree takes longer than telling the watchers,
    // and no watcher needs to wait for it.
    notifyWatchers();
}

QSharedPointer<KPallexData> KPallexReply::getData(qint64 id)
{
    kplatform::OrderedMutexLocker locker(&m_mutex);
    QSharedPointer<KPallexData> result;
    // The copy is made under the lock: once it is released, dispatch may swap the tree out and
    // free the node. An unknown id gives a null pointer.
    if (const KPallexDataImpl *node = m_dataIndex.find(id))
        result = QSharedPointer<KPallexDataImpl>::create(node->effectiveCopy());
    logDebugInfo(KPallexDebugLine::ReplyGetData, m_item.id(), id, result ? 1 : 0);
    return result;
}

QSharedPointer<KPallexDataEx> KPallexReply::getDataEx(qint64 id)
{
    kplatform::OrderedMutexLocker locker(&m_mutex);
    QSharedPointer<KPallexDataEx> result;
    if (const KPallexDataImpl *node = m_dataIndex.find(id)) {
        // Node and filters are read under the same lock, so both come from the same dispatch.
        result = QSharedPointer<KPallexDataExImpl>::create(
            QSharedPointer<KPallexDataImpl>::create(node->effectiveCopy()), m_dispatchedFilters);
    }
    logDebugInfo(KPallexDebugLine::ReplyGetDataEx, m_item.id(), id, result ? 1 : 0);
    return result;
}

// Takes the first direct child that is not a group, so the order of the children decides. With
// children group 40, module 41 and module 42 the result is 41; modules inside group 40 are not
// looked at.
QSharedPointer<KPallexDataEx> KPallexReply::getDataExByWeight(qint64 groupId)
{
    const QSharedPointer<KPallexData> group = getData(groupId);
    if (!group)
        return {};
    KPallexDataImpl *module = nullptr;
    for (const QSharedPointer<KPallexData> &child : group->children()) {
        if (!child->isGroup()) {
            // Points into a child that group owns, which is why the result below is built from a
            // copy that can outlive group.
            module = dynamic_cast<KPallexDataImpl *>(child.data());
            break;
        }
    }
    const qint64 moduleId = module ? module->id() : 0;
    log(QStringLiteral("getDataExByWeight"),
        QStringLiteral("highest weighted module ID %1").arg(moduleId));
    if (!module)
        return {};
    QVariantMap filters;
    {
        kplatform::OrderedMutexLocker locker(&m_mutex);
        filters = m_dispatchedFilters;
    }
    return QSharedPointer<KPallexDataEx>(
        new KPallexDataExImpl(QSharedPointer<KPallexData>(new KPallexDataImpl(*module)), filters));
}

QString KPallexReply::getTranslation(const QString &key, const QString &defaultText)
{
    QString result;
    {
        kplatform::OrderedMutexLocker locker(&m_mutex);
        // Copied out under the lock; the log line is written after it is released, so logging does
        // not hold up a dispatch.
        result = m_i18n.text(key, defaultText);
    }
    log(QStringLiteral("getTranslation"),
        QStringLiteral("placeholder: %1, trText: %2").arg(key, result));
    return result;
}

QVariantMap KPallexReply::getTranslations(const QString &key)
{
    kplatform::OrderedMutexLocker locker(&m_mutex);
    // The returned map is built before the locker is destroyed, so the texts cannot be swapped
    // while they are read.
    return m_i18n.translations(key);
}
