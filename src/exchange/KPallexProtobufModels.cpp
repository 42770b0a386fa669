/*
 * Serves the protocol models from protobuf messages: version and ids answers, language data and
 * the items nested in them. An init method parses the bytes into a message that the object holds,
 * and the readers then take single fields from it. Items are created from the address of a nested
 * message, not from a copy. Absent fields read as protobuf defaults and are not reported. The
 * version and language version readers leave the error record alone, while the ids, language data
 * and item readers clear it, so a parse error has to be checked straight after init.
 */
#include "KPallexProtobufModels.h"

#include "KPallexI18n.h"
#include "KPallexPerfScope.h"
#include "KPallexResolveData.h"
#include "KPallexValue.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <google/protobuf/util/json_util.h>

namespace {

// The length is passed explicitly, so text with a zero byte inside is not cut off there.
QString toQString(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

void clearError(KPallexError *error)
{
    if (error)
        error->setError(KPallexError::NoError, 0, QString());
}

// Success does not clear the record, so an error from before the call would still stand
// afterwards. ParseFromArray empties the message first, so a second parse replaces the first
// instead of merging with it.
void parseInto(google::protobuf::MessageLite &message, const QByteArray &bytes, KPallexError *error)
{
    if (!message.ParseFromArray(bytes.constData(), bytes.size()) && error)
        error->setError(KPallexError::ProtobufParseError, 0, QString());
}

// Does not check out, so callers have to pass a real list; new items go behind the entries already
// there. Each item gets the address of the element in the repeated field.
template <typename Item, typename Base, typename Message>
void appendItems(const google::protobuf::RepeatedPtrField<Message> &messages,
                 QList<QSharedPointer<Base>> *out)
{
    out->reserve(out->size() + messages.size());
    for (const Message &message : messages)
        out->append(QSharedPointer<Item>::create(&message));
}

// Merges into the map: an existing key gets the new text, other entries stay.
void insertTranslations(const google::protobuf::Map<std::string, std::string> &map,
                        QVariantMap *out)
{
    for (const auto &entry : map)
        out->insert(toQString(entry.first), toQString(entry.second));
}

} // namespace

// --- ProtobufVersionResponse ---

ProtobufVersionResponse::ProtobufVersionResponse()
    : m_response(*google::protobuf::Arena::CreateMessage<clientv3::GetVersionResponse>(&m_arena)),
      m_data(*google::protobuf::Arena::CreateMessage<clientv3::GetVersionData>(&m_arena))
{
}

void ProtobufVersionResponse::initVersionResponse(const QByteArray &body, KPallexError *error)
{
    // The scope keeps a reference to the marker, so the marker has to outlive it; being static, it
    // is also built only once. The scope's destructor closes the measured stretch after the parse.
    static const PerfProxy::KEnvState marker("ProtobufVersionResponse::initVersionResponse", "");
    const KPallexPerfScope scope(marker);
    parseInto(m_response, body, error);
}

void ProtobufVersionResponse::initVersionData(const QByteArray &block, KPallexError *error)
{
    static const PerfProxy::KEnvState marker("ProtobufVersionResponse::initVersionData", "");
    const KPallexPerfScope scope(marker);
    parseInto(m_data, block, error);
}

// Code and message sit at the top level of the answer, while the other fields are read through
// answerData(). The error argument is ignored here, so a 0 may be a sent 0 or a field that was not
// there.
qint64 ProtobufVersionResponse::code(KPallexError *)
{
    return m_response.code();
}

QString ProtobufVersionResponse::msg(KPallexError *)
{
    return toQString(m_response.msg());
}

qint64 ProtobufVersionResponse::ver(KPallexError *)
{
    return answerData().ver();
}

qint64 ProtobufVersionResponse::retType(KPallexError *)
{
    return answerData().ret_type();
}

QString ProtobufVersionResponse::url(KPallexError *)
{
    return toQString(answerData().url());
}

QString ProtobufVersionResponse::diffUrl(KPallexError *)
{
    return toQString(answerData().diff_url());
}

QString ProtobufVersionResponse::diffPatch(KPallexError *)
{
    return toQString(answerData().diff_patch());
}

QString ProtobufVersionResponse::md5(KPallexError *)
{
    return toQString(answerData().md5());
}

qint64 ProtobufVersionResponse::diffVer(KPallexError *)
{
    return answerData().diff_ver();
}

QString ProtobufVersionResponse::i18nUrl(KPallexError *)
{
    return toQString(answerData().i18n_url());
}

QString ProtobufVersionResponse::i18nDiffUrl(KPallexError *)
{
    return toQString(answerData().i18n_diff_url());
}

qint64 ProtobufVersionResponse::i18nVer(KPallexError *)
{
    return answerData().i18n_ver();
}

QString ProtobufVersionResponse::i18nMd5(KPallexError *)
{
    return toQString(answerData().i18n_md5());
}

const google::protobuf::RepeatedPtrField<clientv3::ModuleGroupItem> &
ProtobufVersionResponse::content() const
{
    // The stored block wins as soon as it has one group. An empty list cannot be told from an
    // absent one in a repeated field, so both fall back to the answer.
    return m_data.content().empty() ? answerData().content() : m_data.content();
}

QList<QSharedPointer<GroupItem>> ProtobufVersionResponse::groups(KPallexError *)
{
    QList<QSharedPointer<GroupItem>> groups;
    appendItems<ProtobufGroupItem>(content(), &groups);
    return groups;
}

QList<QSharedPointer<I18nItem>> ProtobufVersionResponse::i18nItems(KPallexError *)
{
    QList<QSharedPointer<I18nItem>> items;
    // The source is chosen apart from that of the groups: a block with groups but no translations
    // yields its own groups and the answer's translations.
    appendItems<ProtobufI18nItem>(m_data.i18n().empty() ? answerData().i18n() : m_data.i18n(),
                                  &items);
    return items;
}

// Needs both pointers and does nothing if one is null. i18nItems does not clear the record, so an
// error left from an earlier call also stops the translations from being resolved.
void ProtobufVersionResponse::resolveI18n(KPallexI18n *target, KPallexError *error)
{
    if (!target || !error)
        return;
    const QList<QSharedPointer<I18nItem>> items = i18nItems(error);
    if (!error->hasError())
        KPallexResolveData::resolveI18nArrayData(items, target, error);
}

// Gives the wire bytes of the answer's data message, not JSON text, and does not look at the
// stored block. An answer without that message gives an empty array.
QByteArray ProtobufVersionResponse::contentData(KPallexError *)
{
    if (!m_response.has_data())
        return QByteArray();
    return QByteArray::fromStdString(m_response.data().SerializeAsString());
}

QString ProtobufVersionResponse::contentMd5(KPallexError *)
{
    if (content().empty())
        return QString();
    // These options fix the text that is hashed, so changing one changes the MD5. Fields holding
    // their default are printed too, a zero mg_id as "mg_id":0, enums appear by name, and field
    // names keep their underscores instead of turning into mgId.
    google::protobuf::util::JsonPrintOptions options;
    options.add_whitespace = false;
    options.always_print_primitive_fields = true;
    options.always_print_enums_as_ints = false;
    options.preserve_proto_field_names = true;
    std::string printed;
    (void)google::protobuf::util::MessageToJsonString(m_data, &printed, options);
    // Parsing the text and writing it again sorts the member names. Protobuf maps have no fixed
    // order, so without this step equal content could give different hashes.
    const QByteArray compact =
        QJsonDocument::fromJson(QByteArray::fromStdString(printed)).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(QCryptographicHash::hash(compact, QCryptographicHash::Md5).toHex());
}

// --- ProtobufIdsRequest ---

void ProtobufIdsRequest::setFilters(const QVariantMap &filters)
{
    // Entries are set one by one, so a second call overwrites equal keys but keeps the others from
    // the first call. Values are sent as text, a 5 as "5".
    auto &map = *m_request.mutable_filters();
    for (auto it = filters.constBegin(); it != filters.constEnd(); ++it)
        map[it.key().toStdString()] = it.value().toString().toStdString();
}

// The order of map entries on the wire is not fixed, so equal filters need not give equal bytes.
QByteArray ProtobufIdsRequest::data()
{
    return QByteArray::fromStdString(m_request.SerializeAsString());
}

// --- ProtobufIdsResponse ---

void ProtobufIdsResponse::init(const QByteArray &body, KPallexError *error)
{
    parseInto(m_response, body, error);
}

qint64 ProtobufIdsResponse::ver(KPallexError *error)
{
    // Wipes a parse error left by init as well, so after this call the record no longer shows that
    // the body was bad. If the answer had no data message, the accessor gives a default one and
    // the result is 0.
    clearError(error);
    return m_response.data().ver();
}

// The ids are copied as integers with no detour through a double, so large ones keep all their
// digits.
QList<qint64> ProtobufIdsResponse::ids(KPallexError *error)
{
    clearError(error);
    const auto &ids = m_response.data().ids();
    QList<qint64> list;
    list.reserve(ids.size());
    for (const qint64 id : ids)
        list.append(id);
    return list;
}

qint64 ProtobufIdsResponse::code(KPallexError *error)
{
    clearError(error);
    return m_response.code();
}

QString ProtobufIdsResponse::msg(KPallexError *error)
{
    clearError(error);
    return toQString(m_response.msg());
}

// --- ProtobufLangVersionResponse ---

void ProtobufLangVersionResponse::initLangVersionResponse(const QByteArray &body,
                                                          KPallexError *error)
{
    static const PerfProxy::KEnvState marker("ProtobufLangVersionResponse::initLangVersionResponse",
                                             "");
    const KPallexPerfScope scope(marker);
    // The whole body is the package itself; there is no outer message with a code or a data part
    // to step into.
    parseInto(m_package, body, error);
}

QString ProtobufLangVersionResponse::i18nUrl(KPallexError *)
{
    return toQString(m_package.i18n_url());
}

QString ProtobufLangVersionResponse::i18nDiffUrl(KPallexError *)
{
    return toQString(m_package.i18n_diff_url());
}

qint64 ProtobufLangVersionResponse::i18nVer(KPallexError *)
{
    return m_package.i18n_ver();
}

QString ProtobufLangVersionResponse::i18nMd5(KPallexError *)
{
    return toQString(m_package.i18n_md5());
}

// --- ProtobufI18nData ---

void ProtobufI18nData::init(const QByteArray &body, KPallexError *error)
{
    parseInto(m_data, body, error);
}

void ProtobufI18nData::translations(QVariantMap *out, KPallexError *error)
{
    // Adds to what the map already holds, so several packs can be merged, the later one winning
    // for equal keys.
    if (out)
        insertTranslations(m_data.translation(), out);
    clearError(error);
}

// --- items ---

void ProtobufGroupItem::mgId(qint64 *out, KPallexError *error)
{
    // A null out skips the store but still clears the record. The other item readers follow the
    // same pattern.
    if (out)
        *out = m_item->mg_id();
    clearError(error);
}

void ProtobufGroupItem::mgName(QString *out, KPallexError *error)
{
    if (out)
        *out = toQString(m_item->mg_name());
    clearError(error);
}

void ProtobufGroupItem::subGroups(QList<QSharedPointer<GroupItem>> *out, KPallexError *error)
{
    // Wraps one level only; deeper groups are reached by calling this on the items it returns. A
    // group without subgroups adds nothing and is no error.
    if (out)
        appendItems<ProtobufGroupItem>(m_item->sub(), out);
    clearError(error);
}

void ProtobufGroupItem::modules(QList<QSharedPointer<ModuleItem>> *out, KPallexError *error)
{
    if (out)
        appendItems<ProtobufModuleItem>(m_item->modules(), out);
    clearError(error);
}

void ProtobufGroupItem::mgValue(QSharedPointer<ValueItem> *out, KPallexError *error)
{
    // An unset mg_value reads as protobuf's default instance, so the item is made in that case too
    // and resolves to no members.
    if (out)
        *out = QSharedPointer<ProtobufValueItem>::create(&m_item->mg_value());
    clearError(error);
}

void ProtobufModuleItem::id(qint64 *out, KPallexError *error)
{
    if (out)
        *out = m_item->id();
    clearError(error);
}

void ProtobufModuleItem::name(QString *out, KPallexError *error)
{
    if (out)
        *out = toQString(m_item->name());
    clearError(error);
}

void ProtobufModuleItem::effectiveTime(qint64 *out, KPallexError *error)
{
    if (out)
        *out = m_item->effective_time();
    clearError(error);
}

void ProtobufModuleItem::expireTime(qint64 *out, KPallexError *error)
{
    if (out)
        *out = m_item->expire_time();
    clearError(error);
}

void ProtobufModuleItem::value(QSharedPointer<ValueItem> *out, KPallexError *error)
{
    if (out)
        *out = QSharedPointer<ProtobufValueItem>::create(&m_item->value());
    clearError(error);
}

void ProtobufModuleItem::isFiltered(bool *out, KPallexError *error)
{
    if (out)
        *out = m_item->is_filtered();
    clearError(error);
}

void ProtobufI18nItem::placeholder(QString *out, KPallexError *error)
{
    if (out)
        *out = toQString(m_item->placeholder());
    clearError(error);
}

void ProtobufI18nItem::translations(QVariantMap *out, KPallexError *error)
{
    if (out)
        insertTranslations(m_item->translation(), out);
    clearError(error);
}

void ProtobufValueItem::resolve(const InsertFunction &insert, const RecurseFunction &recurse) const
{
    // Map fields come in no fixed order, so insert must not rely on one. Each node is complete
    // before it is passed on.
    for (const auto &field : m_struct->fields()) {
        auto node = QSharedPointer<KPallexValue>::create();
        protoValueToValue(field.second, recurse, *node);
        insert(node, toQString(field.first));
    }
}

// Expects a newly made node, since the null case leaves it untouched. A list of 1, "a" and null
// becomes a number, a string and a Bool holding false.
void protoValueToValue(const google::protobuf::Value &value,
                       const ValueItem::RecurseFunction &recurse, KPallexValue &node)
{
    switch (value.kind_case()) {
    case google::protobuf::Value::kNumberValue:
        node.setNumber(value.number_value());
        break;
    case google::protobuf::Value::kStringValue:
        node.setString(toQString(value.string_value()));
        break;
    case google::protobuf::Value::kBoolValue:
        node.setBool(value.bool_value());
        break;
    case google::protobuf::Value::kStructValue: {
        KPallexValueMap members;
        // Structs go back to the caller's function, which fills the map, while lists are walked
        // here. A struct inside a list also arrives here, through the recursive call for its
        // element.
        recurse(ProtobufValueItem(&value.struct_value()), &members);
        node.setMap(members);
        break;
    }
    case google::protobuf::Value::kListValue: {
        const auto &values = value.list_value().values();
        KPallexValueList elements;
        elements.reserve(values.size());
        for (const google::protobuf::Value &element : values) {
            auto child = QSharedPointer<KPallexValue>::create();
            protoValueToValue(element, recurse, *child);
            elements.append(child);
        }
        node.setList(elements);
        break;
    }
    default: // null_value or no kind: a new node is already Bool false
        break;
    }
}
