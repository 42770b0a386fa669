// The reply's reads of what earlier cycles left on disk, and the getters.
#include "engine/KPallexReply.h"

#include "exchange/KPallexRequester.h"
#include "exchange/KPallexResolveData.h"
#include "foundation/KPallexLog.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexDataExImpl.h"
#include "store/KPallexModuleIdListData.h"

#include <QMutexLocker>

#include <cstdlib>

namespace {

// A failed store read sets both records; one alone is a read that went through.
bool readSucceeded(const KPallexError &summary, const KPallexError &detail)
{
    return !(summary.hasError() && detail.hasError());
}

// The project whose data count without translations also in language-pack mode.
constexpr qint64 kProjectWithoutTranslations = 119;

} // namespace

bool KPallexReply::checkDataFileSize(KPallexPublicData *store, bool *fromNew, KPallexError *error,
                                     DataFileKind kind)
{
    DataFileHeader header;
    store->verifyDataFileSize(&header, fromNew, error, kind);
    return error->code() != KPallexError::DataSizeOverLimit;
}

bool KPallexReply::readNewData()
{
    if (!m_publicData)
        return false;
    KPallexError summary;
    KPallexError detail;
    if (!checkDataFileSize(m_publicData.get(), &m_isProbeWithNewData, &summary,
                           DataFileKind::Config))
        return false;
    if (!m_isProbeWithNewData) {
        log(QStringLiteral("readNewData"),
            QStringLiteral("no need read new Data, isProbeWithNewData:%1").arg(0));
        return false;
    }
    m_publicData->readOriginalData(m_item.fileKey().toLatin1(), m_item.iv().toLatin1(), &summary,
                                   &detail, KPallexUtils::newDataFileName(), DataFileKind::Config);
    return readSucceeded(summary, detail);
}

bool KPallexReply::readOldData()
{
    if (!m_publicData)
        return false;
    KPallexError summary;
    KPallexError detail;
    if (!checkDataFileSize(m_publicData.get(), &m_isProbeWithNewData, &summary,
                           DataFileKind::Config))
        return false;
    m_publicData->readOriginalData(m_item.fileKey().toLatin1(), m_item.iv().toLatin1(), &summary,
                                   &detail, KPallexUtils::oldDataFileName(), DataFileKind::Config);
    if (detail.code() == KPallexError::FileNotFound)
        m_isPublicDataEmpty = true;
    return readSucceeded(summary, detail);
}

bool KPallexReply::readNewI18nData()
{
    if (!m_i18nData)
        return false;
    KPallexError summary;
    KPallexError detail;
    if (!checkDataFileSize(m_i18nData.get(), &m_hasNewI18nFile, &summary,
                           DataFileKind::UiLanguagePack))
        return false;
    if (!m_hasNewI18nFile)
        return false;
    m_i18nData->readOriginalData(m_item.fileKey().toLatin1(), m_item.iv().toLatin1(), &summary,
                                 &detail, QStringLiteral("new_i18n_%1"),
                                 DataFileKind::UiLanguagePack);
    m_isNewI18nRead = readSucceeded(summary, detail);
    return m_isNewI18nRead;
}

bool KPallexReply::readOldI18nData()
{
    if (!m_i18nData)
        return false;
    const QByteArray key = m_item.fileKey().toLatin1();
    const QByteArray iv = m_item.iv().toLatin1();
    KPallexError summary;
    KPallexError detail;
    if (!checkDataFileSize(m_i18nData.get(), &m_hasNewI18nFile, &summary,
                           DataFileKind::UiLanguagePack))
        return false;
    m_i18nData->readOriginalData(key, iv, &summary, &detail, QStringLiteral("i18n_%1"),
                                 DataFileKind::UiLanguagePack);
    const bool readOk = readSucceeded(summary, detail);
    const qint64 cfg = m_publicData ? m_publicData->newDataVersion() : 0;
    const qint64 ui = m_i18nData->newDataVersion();
    if (readOk && ui == cfg && cfg != 0) {
        m_useDefaultI18n = false;
        return true;
    }
    if (!m_defaultI18nData) {
        m_useDefaultI18n = false;
        return false;
    }
    summary = KPallexError();
    detail = KPallexError();
    bool defaultFromNew = false;
    if (!checkDataFileSize(m_defaultI18nData.get(), &defaultFromNew, &summary,
                           DataFileKind::DefaultLanguagePack))
        return false;
    m_defaultI18nData->readOriginalData(key, iv, &summary, &detail, QStringLiteral("i18n_%1"),
                                        DataFileKind::DefaultLanguagePack);
    const qint64 def = m_defaultI18nData->newDataVersion();
    if (def == cfg && cfg != 0) {
        m_useDefaultI18n = true;
        return readSucceeded(summary, detail);
    }
    // Neither pack fits: the one closer to the configuration is used from now on, and the
    // default pack once chosen is kept.
    if (!m_useDefaultI18n)
        m_useDefaultI18n = def != 0 && std::llabs(cfg - ui) > std::llabs(cfg - def);
    return false;
}

void KPallexReply::read()
{
    KPallexPublicData *language = m_isLangPackMode ? currentI18nData() : nullptr;
    if (!m_idsData || !m_publicData || !m_processNotify || (m_isLangPackMode && !language))
        return;
    m_idsData->removeInvalidIdsFile();
    readOldData();
    if (m_isLangPackMode)
        readOldI18nData();
    const qint64 version = m_publicData->newDataVersion();
    m_idsData->removeOlderIdsGroups(version);
    QVariantMap filters;
    m_processNotify->filters(filters);
    m_idsData->findIdsGroupByFilters(version, filters);

    KPallexDataImpl tree(m_item.id(), QString());
    KPallexI18nImpl translations;
    KPallexError error;
    QList<qint64> ids;
    ids.reserve(m_idsData->ids().size());
    for (const qulonglong id : m_idsData->ids())
        ids.append(static_cast<qint64>(id));
    // The pack in use may have changed in readOldI18nData.
    language = m_isLangPackMode ? currentI18nData() : nullptr;
    KPallexResolveData::resolvePublicData(static_cast<int>(m_publicData->format()),
                                          m_publicData->data(), ids, &tree, &translations, &error,
                                          language ? language->data() : QByteArray());
    dispatch(tree, translations, version);

    bool hasData = !tree.children().isEmpty();
    if (m_isLangPackMode && m_item.id() != kProjectWithoutTranslations)
        hasData = hasData && translations.hasData();
    m_isInited = true;
    log(QStringLiteral("read"), QStringLiteral("data is available %1").arg(hasData ? 1 : 0));
    emit projectCacheLoaded(static_cast<int>(m_item.id()), hasData);
    if (m_finishedCallback)
        m_finishedCallback(m_item.id(), hasData);
}

void KPallexReply::dispatch(const KPallexDataImpl &data, const KPallexI18nImpl &translations,
                            qint64 configVersion)
{
    Q_UNUSED(configVersion);
    QMutexLocker locker(&m_mutex);
    m_data = data;
    m_i18n = translations;
    m_dispatchedFilters = m_idsData ? m_idsData->filters() : QVariantMap();
}

QSharedPointer<KPallexData> KPallexReply::getData(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    QSharedPointer<KPallexData> result;
    if (const auto *node = dynamic_cast<const KPallexDataImpl *>(m_data.findById(id)))
        result.reset(new KPallexDataImpl(node->effectiveCopy()));
    logDebugInfo(KPallexDebugLine::ReplyGetData, m_item.id(), id, result ? 1 : 0);
    return result;
}

QSharedPointer<KPallexDataEx> KPallexReply::getDataEx(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    QSharedPointer<KPallexDataEx> result;
    if (const auto *node = dynamic_cast<const KPallexDataImpl *>(m_data.findById(id))) {
        result.reset(new KPallexDataExImpl(
            QSharedPointer<KPallexData>(new KPallexDataImpl(node->effectiveCopy())),
            m_dispatchedFilters));
    }
    logDebugInfo(KPallexDebugLine::ReplyGetDataEx, m_item.id(), id, result ? 1 : 0);
    return result;
}

QSharedPointer<KPallexDataEx> KPallexReply::getDataExByWeight(qint64 groupId)
{
    const QSharedPointer<KPallexData> group = getData(groupId);
    if (!group)
        return {};
    KPallexDataImpl *module = nullptr;
    for (const QSharedPointer<KPallexData> &child : group->children()) {
        if (!child->isGroup()) {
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
        QMutexLocker locker(&m_mutex);
        filters = m_dispatchedFilters;
    }
    return QSharedPointer<KPallexDataEx>(
        new KPallexDataExImpl(QSharedPointer<KPallexData>(new KPallexDataImpl(*module)), filters));
}

QString KPallexReply::getTranslation(const QString &key, const QString &defaultText)
{
    QString result;
    {
        QMutexLocker locker(&m_mutex);
        result = m_i18n.text(key, defaultText);
    }
    log(QStringLiteral("getTranslation"),
        QStringLiteral("placeholder: %1, trText: %2").arg(key, result));
    return result;
}

QVariantMap KPallexReply::getTranslations(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    return m_i18n.translations(key);
}
