#include "KPallexResolveData.h"

#include "KPallexAes.h"
#include "KPallexI18n.h"
#include "KPallexPerfScope.h"
#include "KPallexProtobufTreeReader.h"
#include "KPallexValue.h"
#include "foundation/KPallexLog.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexDataImpl.h"

namespace {

constexpr qint64 kUnchanged = 1110;

// Functions that are handed a null record still follow their steps on a record of their own.
class ErrorRecord
{
public:
    explicit ErrorRecord(KPallexError *given) : m_record(given ? given : &m_local) {}
    KPallexError *operator->() const { return m_record; }
    KPallexError *get() const { return m_record; }
    const KPallexError &operator*() const { return *m_record; }

private:
    KPallexError m_local;
    KPallexError *m_record;
};

void clearError(KPallexError *error)
{
    error->setError(KPallexError::NoError, 0, QString());
}

// Takes a later failure into error only when error holds none: the first failure is the one the
// caller sees.
void keepFirstError(KPallexError *error, const KPallexError &later)
{
    if (!error->hasError() && later.hasError())
        error->setError(static_cast<KPallexError::Error>(later.code()), later.detail(),
                        later.text());
}

void unknownMode(KPallexError *error, int mode)
{
    error->setError(KPallexError::FormatMismatch, mode,
                    QStringLiteral("unknown protocol mode %1").arg(mode));
}

QString requestErrorText(qint64 code, const QString &msg)
{
    return QStringLiteral("request error %1 %2").arg(code).arg(msg);
}

// The service answered with a code of its own that is neither data nor "unchanged": a failure
// with the service's code as detail, so that no caller can take it for a success.
void serviceError(KPallexError *error, qint64 code, const QString &msg)
{
    error->setError(KPallexError::HttpError, code, requestErrorText(code, msg));
}

// The direct read of a protobuf document; false when it is declined and the models must read
// it. A record that already holds an error makes the models stop after their parse, so it is
// left to them.
bool readProtobufContent(int mode, const QByteArray &document, const QList<qint64> &ids,
                         KPallexDataImpl *root, KPallexError *error)
{
    if (mode != ProtocolMode::Protobuf || !root || error->hasError())
        return false;
    const KPallexIdSet idSet(ids.cbegin(), ids.cend());
    if (!protobuftree::readContent(document, idSet, root))
        return false;
    // The models' item readers write NoError into the record as they go.
    if (!root->children().isEmpty())
        clearError(error);
    return true;
}

} // namespace

void headTail16(const QByteArray &data, QByteArray &head, QByteArray &tail)
{
    if (data.size() > 32) {
        head = data.left(16);
        tail = data.right(16);
    } else {
        head = data;
    }
}

QByteArray decryptWithError(const QByteArray &data, const QString &key, const QString &iv,
                            KPallexError *error)
{
    QByteArray plain = KPallexAes::decrypt(key.toLatin1(), iv.toLatin1(), data);
    if (plain.isEmpty() && error)
        error->setError(KPallexError::DecryptError, 0, QString());
    return plain;
}

QByteArray buildIdsRequestBody(int mode, const QVariantMap &filters, const QString &key,
                               const QString &iv)
{
    const QSharedPointer<IdsRequest> request = createIdsRequest(mode);
    if (!request)
        return QByteArray();
    request->setFilters(filters);
    return KPallexAes::encrypt(key.toLatin1(), iv.toLatin1(), request->data());
}

bool KPallexResolveData::resolveProbeData(qint64 projectId, const ResponsePayload &payload,
                                          ProbeResult &out, QByteArray &head, QByteArray &tail,
                                          qint64 &size, KPallexError *error,
                                          qint64 localLangVersion)
{
    static const PerfProxy::KEnvState marker("KPallexResolveData::resolveProbeData", "");
    const KPallexPerfScope scope(marker);
    const QString tag = QStringLiteral("KPallexResolveData::resolveProbeData");
    const ErrorRecord e(error);

    // Every refusal is logged with the record as it stands.
    auto refuse = [&] {
        logError(projectId, tag, *e);
        return false;
    };

    const QSharedPointer<VersionResponse> response = createVersionResponse(payload.format);
    if (!response) {
        unknownMode(e.get(), payload.format);
        return refuse();
    }
    QByteArray body = payload.data;
    if (payload.encrypted) {
        body = decryptWithError(payload.data, QString::fromLatin1(payload.key),
                                QString::fromLatin1(payload.iv), e.get());
        if (e->hasError())
            return refuse();
        size = body.size();
    }
    headTail16(body, head, tail);
    response->initVersionResponse(body, e.get());
    if (e->hasError())
        return refuse();

    // An answer that leaves its code out means 0, as in the protobuf form.
    out.msg = response->msg(e.get());
    out.code = response->code(e.get());
    if (!out.msg.isEmpty())
        logInfo(projectId, tag, requestErrorText(out.code, out.msg));
    const bool langPackMode = KPallexUtils::isLangPackMode();
    if (out.code == kUnchanged) {
        if (langPackMode) {
            out.i18nVer = response->i18nVer(e.get());
            if (out.i18nVer != localLangVersion && out.i18nVer > 0) {
                out.i18nDiffUrl = response->i18nDiffUrl(e.get());
                out.i18nMd5 = response->i18nMd5(e.get());
                out.i18nUrl = response->i18nUrl(e.get());
            }
        }
        clearError(e.get());
        return true;
    }
    if (out.code != 0) {
        serviceError(e.get(), out.code, out.msg);
        return refuse();
    }

    clearError(e.get());
    out.ver = response->ver(e.get());
    // Versions count up from 1; a data file of any other version could never be replaced.
    if (out.ver <= 0) {
        if (!e->hasError())
            e->setError(KPallexError::ResultTypeError, 0,
                        QStringLiteral("config version is %1.").arg(out.ver));
        return refuse();
    }
    out.md5 = response->md5(e.get());
    if (out.md5.isEmpty() || e->hasError()) {
        e->setError(KPallexError::Md5Mismatch, 0, QString());
        return refuse();
    }
    const qint64 retType = response->retType(e.get());
    out.retType = static_cast<qint32>(retType);
    clearError(e.get());
    logInfo(projectId, QStringLiteral("resolveProbeData"),
            QStringLiteral("config ver: %1, md5: %2, result type %3")
                .arg(out.ver)
                .arg(out.md5)
                .arg(retType));
    if (retType != 2 && retType != 3) {
        e->setError(KPallexError::ResultTypeError, 0,
                    QStringLiteral("result type error %1.").arg(retType));
        return refuse();
    }
    out.url = response->url(e.get());
    out.diffUrl = response->diffUrl(e.get());
    logInfo(projectId, QStringLiteral("resolveProbeData"),
            QStringLiteral("diff URL: %1,config CDN URL: %2").arg(out.diffUrl, out.url));
    if (langPackMode) {
        out.i18nVer = response->i18nVer(e.get());
        out.i18nDiffUrl = response->i18nDiffUrl(e.get());
        out.i18nMd5 = response->i18nMd5(e.get());
        out.i18nUrl = response->i18nUrl(e.get());
        clearError(e.get());
    }
    if (retType == 2 && out.url.isEmpty()) {
        e->setError(KPallexError::CdnUrlMissing, 0, QStringLiteral("config cdn url is missing."));
        return refuse();
    }
    if (retType == 3 && out.diffUrl.isEmpty()) {
        e->setError(KPallexError::DiffUrlMissing, 0, QStringLiteral("diff url is missing."));
        return refuse();
    }
    out.diffVer = response->diffVer(e.get());
    logInfo(projectId, tag, QStringLiteral("diff ver: %1").arg(out.diffVer));
    clearError(e.get());
    return true;
}

bool KPallexResolveData::resolveLangProbeData(const qint64 &projectId,
                                              const ResponsePayload &payload, ProbeResult &out,
                                              QByteArray &head, QByteArray &tail,
                                              KPallexError *error)
{
    static const PerfProxy::KEnvState marker("KPallexResolveData::resolveLangProbeData", "");
    const KPallexPerfScope scope(marker);
    const QString tag = QStringLiteral("KPallexResolveData::resolveLangProbeData");
    const ErrorRecord e(error);
    auto failed = [&] {
        if (!e->hasError())
            return false;
        logError(projectId, tag, *e);
        return true;
    };

    const QSharedPointer<LangVersionResponse> response = createLangVersionResponse();
    headTail16(payload.data, head, tail);
    response->initLangVersionResponse(payload.data, e.get());
    if (failed())
        return false;
    out.i18nVer = response->i18nVer(e.get());
    if (failed())
        return false;
    out.i18nDiffUrl = response->i18nDiffUrl(e.get());
    clearError(e.get());
    out.i18nMd5 = response->i18nMd5(e.get());
    if (failed())
        return false;
    out.i18nUrl = response->i18nUrl(e.get());
    return !failed();
}

bool KPallexResolveData::resolveRequestData(qint64 projectId, const ResponsePayload &payload,
                                            qint64 &version, QList<qint64> &ids, QByteArray &head,
                                            QByteArray &tail, qint64 &size, KPallexError *error)
{
    static const PerfProxy::KEnvState marker("KPallexResolveData::resolveRequestData", "");
    const KPallexPerfScope scope(marker);
    const QString tag = QStringLiteral("KPallexResolveData::resolveRequestData");
    const ErrorRecord e(error);
    auto failed = [&] {
        if (!e->hasError())
            return false;
        logError(projectId, tag, *e);
        return true;
    };

    e->reset(1);
    const QSharedPointer<IdsResponse> response = createIdsResponse(payload.format);
    if (!response) {
        unknownMode(e.get(), payload.format);
        logError(projectId, tag, *e);
        return false;
    }
    const QByteArray data = payload.encrypted
                                ? decryptWithError(payload.data, QString::fromLatin1(payload.key),
                                                   QString::fromLatin1(payload.iv), e.get())
                                : payload.data;
    size = data.size();
    if (failed())
        return false;
    headTail16(data, head, tail);
    response->init(data, e.get());
    if (failed())
        return false;

    KPallexError optional;
    const qint64 code = response->code(&optional);
    const QString msg = response->msg(&optional);
    if (code != 0) {
        logInfo(projectId, tag, requestErrorText(code, msg));
        serviceError(e.get(), code, msg);
        logError(projectId, tag, *e);
        return false;
    }

    clearError(e.get());
    const qint64 answerVersion = response->ver(e.get());
    if (failed())
        return false;
    // An answer that lists no ids may leave the member out altogether.
    KPallexError idsError;
    QList<qint64> answerIds = response->ids(&idsError);
    if (idsError.code() != KPallexError::JsonKeyMissing)
        keepFirstError(e.get(), idsError);
    if (failed())
        return false;

    version = answerVersion;
    ids = std::move(answerIds);
    if (ids.isEmpty())
        logInfo(projectId, tag, QStringLiteral("ids is empty"));
    return true;
}

void KPallexResolveData::resolvePublicData(int mode, const QByteArray &document,
                                           const QList<qint64> &ids, KPallexDataImpl *root,
                                           KPallexI18n *translations, KPallexError *error,
                                           const QByteArray &languagePack)
{
    static const PerfProxy::KEnvState marker("KPallexResolveData::resolvePublicData", "");
    const KPallexPerfScope scope(marker);
    const ErrorRecord e(error);

    // A protobuf document in the runtime's own encoding is read straight into the tree; any
    // other goes through the models, whose message is gone again when this function returns.
    QSharedPointer<VersionResponse> response;
    if (!readProtobufContent(mode, document, ids, root, e.get())) {
        response = createVersionResponse(mode);
        if (!response) {
            unknownMode(e.get(), mode);
            return;
        }
        response->initVersionData(document, e.get());
        if (e->hasError())
            return;
        response->resolveContent(ids, root, e.get());
    }

    // The translations run on a record of their own, so that their readers (which write
    // NoError on success) cannot wipe out a failure of the content.
    if (!translations)
        return;
    KPallexError i18nError;
    if (!KPallexUtils::isLangPackMode() || languagePack.isEmpty()) {
        // A document read directly carries no translation items of its own.
        if (response)
            response->resolveI18n(translations, &i18nError);
    } else {
        const QSharedPointer<I18nData> pack = createI18nData(mode);
        pack->init(languagePack, &i18nError);
        if (!i18nError.hasError()) {
            QVariantMap texts;
            pack->translations(&texts, &i18nError);
            translations->setTranslations(texts);
        }
    }
    keepFirstError(e.get(), i18nError);
}

void KPallexResolveData::resolveArrayData(const QList<QSharedPointer<GroupItem>> &groups,
                                          const KPallexIdSet &ids, KPallexData *parent,
                                          KPallexError *error)
{
    static const PerfProxy::KEnvState marker("KPallexResolveData::resolveArrayData", "");
    const KPallexPerfScope scope(marker);
    const ErrorRecord e(error);
    for (const QSharedPointer<GroupItem> &item : groups) {
        auto node = QSharedPointer<KPallexDataImpl>::create();
        if (!resolveGroup(item.data(), ids, node.data(), e.get()))
            return;
        if (parent)
            parent->addChild(node);
    }
}

bool KPallexResolveData::resolveGroup(GroupItem *item, const KPallexIdSet &ids,
                                      KPallexDataImpl *out, KPallexError *error)
{
    static const PerfProxy::KEnvState marker("KPallexResolveData::resolveGroup", "");
    const KPallexPerfScope scope(marker);
    const ErrorRecord e(error);

    qint64 id = 0;
    item->mgId(&id, e.get());
    if (e->hasError())
        return false;
    QString name;
    item->mgName(&name, e.get());
    if (e->hasError())
        return false;

    // Sub-groups, modules and the group's value may be absent: their readers' reports go to a
    // record of their own and never fail the tree.
    KPallexError optional;
    QList<QSharedPointer<GroupItem>> subGroups;
    item->subGroups(&subGroups, &optional);
    KPallexDataImpl node(id, name);
    for (const QSharedPointer<GroupItem> &sub : qAsConst(subGroups)) {
        auto child = QSharedPointer<KPallexDataImpl>::create();
        if (!resolveGroup(sub.data(), ids, child.data(), e.get()))
            return false;
        node.addChild(child);
    }

    QList<QSharedPointer<ModuleItem>> modules;
    item->modules(&modules, &optional);
    for (const QSharedPointer<ModuleItem> &module : qAsConst(modules)) {
        auto child = QSharedPointer<KPallexDataImpl>::create();
        bool skipped = false;
        if (!resolveModule(module.data(), skipped, ids, child.data(), e.get()))
            return false;
        if (!skipped && child->isValid())
            node.addChild(child);
    }

    QSharedPointer<ValueItem> value;
    item->mgValue(&value, &optional);
    if (value) {
        KPallexValueMap values;
        resolveValue(value.data(), &values);
        if (!values.isEmpty())
            node.setValues(values);
    }
    if (out)
        *out = node;
    return true;
}

bool KPallexResolveData::resolveModule(ModuleItem *item, bool &skipped, const KPallexIdSet &ids,
                                       KPallexData *out, KPallexError *error)
{
    static const PerfProxy::KEnvState marker("KPallexResolveData::resolveModule", "");
    const KPallexPerfScope scope(marker);
    const ErrorRecord e(error);

    qint64 id = 0;
    item->id(&id, e.get());
    if (e->hasError())
        return false;
    // A module without the mark is not filtered, as in the protobuf form.
    bool filtered = false;
    item->isFiltered(&filtered, e.get());
    if (e->code() == KPallexError::JsonKeyMissing)
        clearError(e.get());
    if (e->hasError())
        return false;
    if (filtered && !ids.contains(id)) {
        skipped = true;
        return true;
    }

    QString name;
    qint64 start = 0;
    qint64 end = 0;
    item->name(&name, e.get());
    if (e->hasError())
        return false;
    item->effectiveTime(&start, e.get());
    if (e->hasError())
        return false;
    item->expireTime(&end, e.get());
    if (e->hasError())
        return false;

    KPallexError optional;
    QSharedPointer<ValueItem> value;
    item->value(&value, &optional);
    KPallexValueMap values;
    if (value)
        resolveValue(value.data(), &values);
    if (out)
        out->setData(id, name, start, end, values, false);
    return true;
}

void KPallexResolveData::resolveValue(const ValueItem *item, KPallexValueMap *out)
{
    static const PerfProxy::KEnvState marker("KPallexResolveData::resolveValue", "");
    const KPallexPerfScope scope(marker);
    if (!item)
        return;
    item->resolve(
        [out](const QSharedPointer<KPallexValue> &node, const QString &key) {
            if (out)
                out->insert(key, node);
        },
        [](const ValueItem &inner, KPallexValueMap *map) { resolveValue(&inner, map); });
}

void KPallexResolveData::resolveI18nArrayData(const QList<QSharedPointer<I18nItem>> &items,
                                              KPallexI18n *translations, KPallexError *error)
{
    static const PerfProxy::KEnvState marker("KPallexResolveData::resolveI18nArrayData", "");
    const KPallexPerfScope scope(marker);
    const ErrorRecord e(error);
    for (const QSharedPointer<I18nItem> &item : items)
        resolveI18nItem(item.data(), translations, e.get());
}

bool KPallexResolveData::resolveI18nItem(I18nItem *item, KPallexI18n *translations,
                                         KPallexError *error)
{
    static const PerfProxy::KEnvState marker("KPallexResolveData::resolveI18nItem", "");
    const KPallexPerfScope scope(marker);
    if (!translations || !item)
        return false;
    const ErrorRecord e(error);
    QString placeholder;
    item->placeholder(&placeholder, e.get());
    if (e->hasError())
        return false;
    QVariantMap texts;
    item->translations(&texts, e.get());
    if (e->hasError())
        return false;
    translations->insert(placeholder, texts);
    return true;
}
