// The two hand-backs through which a run ends: the end of its data phase, which decides whether
// the run also asks for the ids, and the end of the run, which stores what it brought, writes
// the shared state, gives the project mutex back and hands the new data to the watchers.
//
// What other processes may read is written in an order that never lets them see a version that
// is not on disk: the data files are replaced before the ids of their version are stored, and
// the shared state names the run's version only when its file became current.
#include "engine/KPallexNotify.h"
#include "engine/KPallexReply.h"
#include "exchange/KPallexRequester.h"
#include "exchange/KPallexValue.h"
#include "exchange/KPallexVersionedData.h"
#include "foundation/KPallexConfig.h"
#include "foundation/KPallexLog.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexModuleIdListData.h"
#include "telemetry/KPallexTlmEvents.h"

#include <utility>

namespace {

// The reasons the requester turns into its rate-limit header.
constexpr qint32 kReasonDataWasEmpty = 0;
constexpr qint32 kReasonNewVersion = 1;
constexpr qint32 kReasonFiltersChanged = 2;
constexpr qint32 kReasonRefresh = 5;

const QString kPublicDataFinished = QStringLiteral("onPublicDataFinished");

} // namespace

// --- the end of the data phase ---

bool KPallexReply::shouldRequestIds(const VersionedData &config, const VersionedData &language,
                                    bool useDefaultLanguage, const QVariantMap &filters,
                                    qint32 *reason)
{
    const RequestParams::RequestMode mode = m_requester->requestMode();
    // What the run read before its probe counts for this run only.
    const bool newI18nRead = std::exchange(m_isNewI18nRead, false);
    *reason = kReasonRefresh;
    if (m_isPublicDataEmpty) {
        *reason = kReasonDataWasEmpty;
        log(kPublicDataFinished, QStringLiteral("public data  was originally empty"));
        return true;
    }
    if (mode == RequestParams::RequestMode::AccountChanged) {
        *reason = kReasonFiltersChanged;
        log(kPublicDataFinished, QStringLiteral("account changed"));
        return true;
    }
    if (config.hasData()) {
        *reason = kReasonNewVersion;
        log(kPublicDataFinished, QStringLiteral("data update"));
        return true;
    }
    if (m_isLangPackMode &&
        ((m_requester->isNoUpdate() && newI18nRead) ||
         (m_requester->isLangOnlyUpdate() && language.hasData() &&
          (!useDefaultLanguage || mode == RequestParams::RequestMode::StartUp)))) {
        m_isLangChanged = true;
        return true;
    }
    switch (m_idsData->readIdsDataForFilters(config.version, filters)) {
    case IdsReadStatus::Valid:
        log(kPublicDataFinished, QStringLiteral("ids match"));
        return false;
    case IdsReadStatus::NotFound:
        *reason = kReasonFiltersChanged;
        log(kPublicDataFinished, QStringLiteral("filter changed"));
        return true;
    case IdsReadStatus::VersionMismatch:
        *reason = kReasonNewVersion;
        log(kPublicDataFinished, QStringLiteral("version changed"));
        return true;
    case IdsReadStatus::Expired:
    case IdsReadStatus::Empty:
        break;
    }
    return true;
}

void KPallexReply::onPublicDataFinished(const VersionedData &config, const VersionedData &language,
                                        bool useDefaultLanguage)
{
    if (!m_requester)
        return;
    // Stores are made with the reply; without one the run cannot go on, but it must still end,
    // or the project mutex would stay held for the life of the process.
    if (!m_processNotify || !m_idsData || !m_publicData ||
        (m_isLangPackMode && !(useDefaultLanguage ? m_defaultI18nData : m_i18nData))) {
        m_requester->finish();
        finishRun();
        return;
    }
    QVariantMap filters;
    m_processNotify->filters(filters);
    m_isLangChanged = false;
    qint32 reason = kReasonRefresh;
    const bool requestIds =
        shouldRequestIds(config, language, useDefaultLanguage, filters, &reason);

    KPallexError error;
    const bool saved = m_publicData->setNewData(config.version, config.format(), config.data,
                                                m_item.fileKey().toLatin1(), m_item.iv().toLatin1(),
                                                DataFileKind::Config, &error);
    if (m_isLangPackMode) {
        m_useDefaultI18n = useDefaultLanguage;
        saveLangData(language);
    }
    if (!saved) {
        // Ids stored for a version whose file is not on disk would vouch for data nobody has:
        // the run ends here as failed, with the current file, and the next one fetches the
        // document again.
        m_requester->failRun(error);
        return;
    }
    if (requestIds) {
        m_requester->requestIds(config.format(), config.version, filters, reason);
        log(kPublicDataFinished, QStringLiteral("to request ids"));
        return;
    }
    finishWithoutIds(config.hasData());
}

void KPallexReply::finishWithoutIds(bool configHasData)
{
    const bool startUp = m_requester->requestMode() == RequestParams::RequestMode::StartUp;
    m_requester->finish();
    if (!configHasData)
        m_publicData->removeInvalidNewData();
    const qint64 secs = startUp ? KPallexUtils::randomInterval() : m_item.interval();
    const bool defaultLanguage = m_isLangPackMode && m_useDefaultI18n;
    const qint64 current = m_publicData->oldDataVersion();
    KPallexError stateError;
    if (current > m_processNotify->storedConfigVersion()) {
        // A process killed after its data became current and before it told the others left
        // them on the older version: the version on disk is told now, with a new stamp, so that
        // every process takes it up.
        const KPallexPublicData *language = m_isLangPackMode ? currentI18nData() : nullptr;
        m_processNotify->saveVersions(secs, current, false, defaultLanguage,
                                      language ? language->oldDataVersion() : -1, false,
                                      &stateError);
    } else {
        m_processNotify->setNextTime(secs, defaultLanguage, &stateError);
    }
    // Such a run posts no request event of its own, except to say that it failed; before the
    // next run may start and reset what the requester holds of this one.
    if (stateError.hasError())
        reportRequestEvent(m_requester->runReport(stateError), m_item, m_serial);
    finishRun();
}

void KPallexReply::saveLangData(const VersionedData &language)
{
    KPallexPublicData *store = currentI18nData();
    if (!store)
        return;
    KPallexError error;
    if (!store->setNewData(language.version, language.format(), language.data,
                           m_item.fileKey().toLatin1(), m_item.iv().toLatin1(),
                           m_useDefaultI18n ? DataFileKind::DefaultLanguagePack
                                            : DataFileKind::UiLanguagePack,
                           &error))
        // The swap at the end of the run then keeps the current pack.
        log(QStringLiteral("saveLangData"),
            QStringLiteral("failed to save language pack, code %1").arg(error.code()));
}

// --- the end of the run ---

void KPallexReply::onFinished(const QVariantMap &filters, const VersionedData &config,
                              const QList<qint64> &ids, RequestReport &report,
                              const KPallexData &data, const KPallexI18n &translations,
                              qint64 nextIntervalSecs)
{
    // The next run may start below, and the arguments may belong to the requester it resets:
    // what is needed after that is copied first (the trees share their nodes).
    const auto *tree = dynamic_cast<const KPallexDataImpl *>(&data);
    KPallexDataImpl newData = tree ? *tree : KPallexDataImpl();
    const auto *texts = dynamic_cast<const KPallexI18nImpl *>(&translations);
    const KPallexI18nImpl newTranslations = texts ? *texts : KPallexI18nImpl();
    const qint64 version = config.version;
    const qint64 secs = nextIntervalSecs > 0 ? nextIntervalSecs : m_item.interval();

    bool failed = report.error().hasError();
    if (!failed) {
        KPallexError error;
        if (!saveData(version, filters, ids, error)) {
            report.setError(error);
            failed = true;
        }
    }
    if (m_processNotify && m_publicData) {
        log(QStringLiteral("onFinished"),
            QStringLiteral("save version %1 and local config version %2")
                .arg(version)
                .arg(m_publicData->newDataVersion()));
        // A failed run may have left its file beside the current one, never in its place: the
        // others are told the version they will find when they read.
        const qint64 stored = failed ? m_publicData->oldDataVersion() : version;
        KPallexPublicData *language = m_isLangPackMode ? currentI18nData() : nullptr;
        KPallexError stateError;
        if (language)
            m_processNotify->saveVersions(secs, stored, failed, m_useDefaultI18n,
                                          failed ? language->oldDataVersion()
                                                 : language->newDataVersion(),
                                          m_isLangChanged && !failed, &stateError);
        else
            m_processNotify->saveVersions(secs, stored, failed, false, -1, false, &stateError);
        m_isLangChanged = false;
        // This process has the data and hands them on; the others never hear of them, which
        // the run's event says.
        if (stateError.hasError() && !failed)
            report.setError(stateError);
    }

    finishRun();
    log(QStringLiteral("onFinished"),
        QStringLiteral("next probe time is %1")
            .arg(QDateTime::fromMSecsSinceEpoch(nowMs()).addSecs(secs).toString(Qt::TextDate)));

    if (!failed && newData.id() > 0) {
        dispatch(newData, newTranslations, version);
        writeJsonCopy(version, newData);
    }
    reportRequestEvent(report, m_item, m_serial);
    if (m_finishedCallback)
        m_finishedCallback(m_item.id(), !newData.children().isEmpty());
}

bool KPallexReply::saveData(qint64 version, const QVariantMap &filters, const QList<qint64> &ids,
                            KPallexError &error)
{
    const QSharedPointer<KPallexConfig> config = m_config.toStrongRef();
    if (!config || !m_idsData || !m_publicData) {
        error.setError(KPallexError::IdsDataError, 0,
                       QStringLiteral("pallexsetting or idsdata is empty"));
        return false;
    }
    if (!m_publicData->replaceData(&error, DataFileKind::Config))
        return false;
    if (m_isLangPackMode) {
        KPallexPublicData *language = currentI18nData();
        if (language &&
            !language->replaceData(&error, m_useDefaultI18n ? DataFileKind::DefaultLanguagePack
                                                            : DataFileKind::UiLanguagePack))
            return false;
    }
    QList<qulonglong> storedIds;
    storedIds.reserve(ids.size());
    for (const qint64 id : ids)
        storedIds.append(static_cast<qulonglong>(id));
    if (!m_idsData->setIdsData(filters, storedIds, version, KPallexConfig::validPersonasDuration(),
                               &error))
        return false;
    m_isPublicDataEmpty = false;
    return true;
}

void KPallexReply::writeJsonCopy(qint64 version, const KPallexDataImpl &tree)
{
    const QSharedPointer<KPallexConfig> config = m_config.toStrongRef();
    if (!config || !config->enableSaveCryptJsonData())
        return;
    const QSharedPointer<KPallexData> copy(new KPallexDataImpl(tree));
    if (copy->id() <= 0)
        return;
    const QString path = KPallexUtils::dataDir() +
                         QStringLiteral("kpallex_%1_%2.data").arg(m_item.id()).arg(version);
    KPallexUtils::writeEncryptedJson(dataToJsonObject(copy), path, m_item.fileKey(), m_item.iv());
}

// --- the watchers ---

void KPallexReply::notifyWatchers()
{
    // A notifier tells its receivers only what differs from what it told them last.
    for (auto watcher = m_watchers.constBegin(); watcher != m_watchers.constEnd(); ++watcher)
        notifyNode(watcher.value(), watcher.key(), m_dataIndex.find(watcher.key()));
}

void KPallexReply::finishRun()
{
    releaseProcessMutex();
    m_isRequesting = false;
    consumeMessage();
    if (m_isAccountChangedPending) {
        m_isAccountChangedPending = false;
        handleAccountChangedRequest();
    }
}

void KPallexReply::notifyAll()
{
    // A process whose watch failed or was dropped hears of no other process's cycle: it reads
    // the shared state here instead, so its request timer is still re-armed.
    if (m_processNotify && !m_processNotify->isWatching())
        m_processNotify->refreshUnwatched();
    // No lock: the worker is the only writer of m_data. A module whose effective window opened
    // or closed since the last dispatch reaches its watchers here.
    notifyWatchers();
}
