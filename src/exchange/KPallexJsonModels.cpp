/*
 * Reads version and ids answers from parsed JSON and builds the ids request. An init method parses
 * the bytes and keeps the resulting object, so it has to run before the readers, which look up one
 * member by name per call. Groups, modules and values are wrapped one level at a time, when a
 * caller asks for them, and each item answers from its own object. A later successful read clears
 * the shared error record, so it has to be checked after each call.
 */
#include "KPallexJsonModels.h"

#include "KPallexExport.h"
#include "KPallexJsonReaders.h"
#include "KPallexValue.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Appends rather than replaces, so several arrays can be gathered in one list. A failed read
// leaves objects empty and the list unchanged; a null list returns before the error record is
// touched.
template <typename Item, typename Base>
void appendItems(const QJsonObject &object, const QString &key, QList<QSharedPointer<Base>> *out,
                 KPallexError *error)
{
    if (!out)
        return;
    QList<QJsonObject> objects;
    readJsonObjectArray(object, key, &objects, error);
    out->reserve(out->size() + objects.size());
    for (const QJsonObject &item : objects)
        out->append(QSharedPointer<Item>::create(item));
}

// The item is made even when the read fails, so a caller with a non-null out can resolve it
// without a null check. Only the error record tells a failure from a real empty object.
void valueItem(const QJsonObject &object, const QString &key, QSharedPointer<ValueItem> *out,
               KPallexError *error)
{
    if (!out)
        return;
    QJsonObject value;
    readJsonObject(object, key, &value, error);
    *out = QSharedPointer<JsonValueItem>::create(value);
}

} // namespace

// --- JsonVersionResponse ---

void JsonVersionResponse::initVersionResponse(const QByteArray &body, KPallexError *error)
{
    // parseJsonObject leaves its record alone on success, so the caller's record could still show
    // an earlier error here. A fresh local one speaks for this parse only, and exists even when
    // error is null.
    KPallexError parse;
    m_response = parseJsonObject(body, &parse);
    if (parse.hasError()) {
        if (error)
            error->setError(static_cast<KPallexError::Error>(parse.code()), parse.detail(),
                            parse.text());
        return;
    }
    // Source and target are the same object; the reader copies the member into a local value
    // before it stores it. Without a "data" object nothing is stored and m_response stays the
    // whole document: {"code":5} reports JsonKeyMissing, yet code() then gives 5.
    readJsonObject(m_response, QStringLiteral("data"), &m_response, error);
}

void JsonVersionResponse::initVersionData(const QByteArray &block, KPallexError *error)
{
    m_data = parseJsonObject(block, error);
}

// A failed read gives 0, just like a stored 0; the error record separates the two.
qint64 JsonVersionResponse::int64Member(const QString &key, KPallexError *error) const
{
    qint64 value = 0;
    readJsonInt64(m_response, key, &value, error);
    return value;
}

QString JsonVersionResponse::stringMember(const QString &key, KPallexError *error) const
{
    QString value;
    readJsonString(m_response, key, &value, error);
    return value;
}

qint64 JsonVersionResponse::code(KPallexError *error)
{
    return int64Member(QStringLiteral("code"), error);
}

QString JsonVersionResponse::msg(KPallexError *error)
{
    return stringMember(QStringLiteral("msg"), error);
}

qint64 JsonVersionResponse::ver(KPallexError *error)
{
    return int64Member(QStringLiteral("ver"), error);
}

qint64 JsonVersionResponse::retType(KPallexError *error)
{
    return int64Member(QStringLiteral("ret_type"), error);
}

QString JsonVersionResponse::url(KPallexError *error)
{
    return stringMember(QStringLiteral("url"), error);
}

QString JsonVersionResponse::diffUrl(KPallexError *error)
{
    return stringMember(QStringLiteral("diff_url"), error);
}

QString JsonVersionResponse::diffPatch(KPallexError *error)
{
    return stringMember(QStringLiteral("diff_patch"), error);
}

QString JsonVersionResponse::md5(KPallexError *error)
{
    return stringMember(QStringLiteral("md5"), error);
}

qint64 JsonVersionResponse::diffVer(KPallexError *error)
{
    return int64Member(QStringLiteral("diff_ver"), error);
}

QString JsonVersionResponse::i18nUrl(KPallexError *error)
{
    return stringMember(QStringLiteral("i18n_url"), error);
}

QString JsonVersionResponse::i18nDiffUrl(KPallexError *error)
{
    return stringMember(QStringLiteral("i18n_diff_url"), error);
}

qint64 JsonVersionResponse::i18nVer(KPallexError *error)
{
    return int64Member(QStringLiteral("i18n_ver"), error);
}

QString JsonVersionResponse::i18nMd5(KPallexError *error)
{
    return stringMember(QStringLiteral("i18n_md5"), error);
}

// A stored block carries its content itself; only without one is the answer's looked at.
const QJsonObject &JsonVersionResponse::contentHolder() const
{
    // Presence alone decides: a block whose "content" is an empty array, or no array at all, is
    // still chosen over the answer.
    return m_data.contains(QLatin1String("content")) ? m_data : m_response;
}

QList<QSharedPointer<GroupItem>> JsonVersionResponse::groups(KPallexError *error)
{
    QList<QSharedPointer<GroupItem>> groups;
    appendItems<JsonGroupItem>(contentHolder(), QStringLiteral("content"), &groups, error);
    return groups;
}

// Writing the parsed objects out again normalises the text: member names are sorted and white
// space is dropped, so {"b":1, "a":2} becomes {"a":2,"b":1}. If "content" cannot be read the
// result is the text [].
QByteArray JsonVersionResponse::contentData(KPallexError *error)
{
    QList<QJsonObject> groups;
    readJsonObjectArray(contentHolder(), QStringLiteral("content"), &groups, error);
    QJsonArray array;
    for (const QJsonObject &group : qAsConst(groups))
        array.append(group);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// After a failed read this is the hash of the text [], not an empty string, so the error record
// has to be looked at.
QString JsonVersionResponse::contentMd5(KPallexError *error)
{
    if (error)
        error->setError(KPallexError::NoError, 0, QString());
    return QString::fromLatin1(
        QCryptographicHash::hash(contentData(error), QCryptographicHash::Md5).toHex());
}

void JsonVersionResponse::resolveI18n(KPallexI18n *, KPallexError *) {}

QList<QSharedPointer<I18nItem>> JsonVersionResponse::i18nItems(KPallexError *)
{
    return {};
}

// --- JsonIdsRequest ---

void JsonIdsRequest::setFilters(const QVariantMap &filters)
{
    // Values are sent as text, so a filter of 5 becomes "5". The object is built afresh and
    // replaces the "filters" of an earlier call.
    QJsonObject object;
    for (auto it = filters.constBegin(); it != filters.constEnd(); ++it)
        object.insert(it.key(), it.value().toString());
    m_object.insert(QStringLiteral("filters"), object);
}

QByteArray JsonIdsRequest::data()
{
    return getJsonData(m_object);
}

// --- JsonIdsResponse ---

void JsonIdsResponse::init(const QByteArray &body, KPallexError *error)
{
    // After a failed parse m_object is empty, and the next reader overwrites the parse error with
    // JsonKeyMissing. The record therefore has to be checked right after init.
    m_object = parseJsonObject(body, error);
}

qint64 JsonIdsResponse::ver(KPallexError *error)
{
    qint64 value = 0;
    readJsonInt64(m_object, QStringLiteral("ver"), &value, error);
    return value;
}

// One element that is not a number makes the whole list come back empty, not just shorter.
QList<qint64> JsonIdsResponse::ids(KPallexError *error)
{
    QList<qint64> ids;
    readJsonInt64Array(m_object, QStringLiteral("ids"), &ids, error);
    return ids;
}

qint64 JsonIdsResponse::code(KPallexError *error)
{
    qint64 value = 0;
    readJsonInt64(m_object, QStringLiteral("code"), &value, error);
    return value;
}

QString JsonIdsResponse::msg(KPallexError *error)
{
    QString value;
    readJsonString(m_object, QStringLiteral("msg"), &value, error);
    return value;
}

// --- JsonGroupItem ---

void JsonGroupItem::mgId(qint64 *out, KPallexError *error)
{
    // On failure *out keeps its value, so a caller can put a default there first.
    readJsonInt64(m_object, QStringLiteral("mg_id"), out, error);
}

void JsonGroupItem::mgName(QString *out, KPallexError *error)
{
    readJsonString(m_object, QStringLiteral("mg_name"), out, error);
}

void JsonGroupItem::subGroups(QList<QSharedPointer<GroupItem>> *out, KPallexError *error)
{
    appendItems<JsonGroupItem>(m_object, QStringLiteral("sub"), out, error);
}

void JsonGroupItem::modules(QList<QSharedPointer<ModuleItem>> *out, KPallexError *error)
{
    appendItems<JsonModuleItem>(m_object, QStringLiteral("modules"), out, error);
}

void JsonGroupItem::mgValue(QSharedPointer<ValueItem> *out, KPallexError *error)
{
    valueItem(m_object, QStringLiteral("mg_value"), out, error);
}

// --- JsonModuleItem ---

void JsonModuleItem::id(qint64 *out, KPallexError *error)
{
    readJsonInt64(m_object, QStringLiteral("id"), out, error);
}

void JsonModuleItem::name(QString *out, KPallexError *error)
{
    readJsonString(m_object, QStringLiteral("name"), out, error);
}

void JsonModuleItem::effectiveTime(qint64 *out, KPallexError *error)
{
    readJsonInt64(m_object, QStringLiteral("effective_time"), out, error);
}

void JsonModuleItem::expireTime(qint64 *out, KPallexError *error)
{
    readJsonInt64(m_object, QStringLiteral("expire_time"), out, error);
}

void JsonModuleItem::value(QSharedPointer<ValueItem> *out, KPallexError *error)
{
    valueItem(m_object, QStringLiteral("value"), out, error);
}

void JsonModuleItem::isFiltered(bool *out, KPallexError *error)
{
    readJsonBool(m_object, QStringLiteral("is_filtered"), out, error);
}

// --- JsonValueItem ---

void JsonValueItem::resolve(const InsertFunction &insert, const RecurseFunction &recurse) const
{
    // A node is filled completely before insert receives it. Nested objects go through recurse,
    // which leaves it to the caller how their members are collected.
    for (auto it = m_object.constBegin(); it != m_object.constEnd(); ++it) {
        auto node = QSharedPointer<KPallexValue>::create();
        jsonValueToValue(it.value(), recurse, *node);
        insert(node, it.key());
    }
}
