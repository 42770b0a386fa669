/*
 * Turns bytes into a JSON object, and members of that object into Qt types or value trees. The
 * typed readers differ only in the JSON type they demand and the conversion they pass on; the
 * lookup, the type check and the error reporting are shared. Output is stored only after the
 * checks have passed, so a failed read leaves the caller's variable as it was. Value trees are
 * built recursively, with nested objects handed back to the caller's function.
 */
#include "KPallexJsonReaders.h"

#include "KPallexJsonModels.h"
#include "KPallexValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace {

void setError(KPallexError *error, KPallexError::Error code, qint64 detail = 0,
              const QString &text = QString())
{
    if (error)
        error->setError(code, detail, text);
}

// The member under key when it exists and has the type; otherwise reports and gives false.
bool findMember(const QJsonObject &object, const QString &key, QJsonValue::Type type,
                QJsonValue *value, KPallexError *error)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        setError(error, KPallexError::JsonKeyMissing, 0, key);
        return false;
    }
    // JSON null is a type of its own, so a member that is present but null ends here and not in
    // the missing case above.
    if (it->type() != type) {
        setError(error, KPallexError::JsonTypeMismatch, 0, key);
        return false;
    }
    *value = *it;
    return true;
}

qint64 toInt64(double number)
{
    constexpr double kUpper = 9223372036854775808.0; // 2^63
    // NaN fails both comparisons below, so it needs its own test before the cast.
    if (std::isnan(number))
        return 0;
    // A cast of a double outside the range of qint64 is undefined, so both ends are clamped first.
    // 2^63 itself does not fit, hence >=, while -2^63 does, hence <. So 1e19 gives
    // 9223372036854775807 and -2.9 gives -2.
    if (number >= kUpper)
        return std::numeric_limits<qint64>::max();
    if (number < -kUpper)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(number);
}

// The conversion runs only after the type check, so the fallback values of QJsonValue's toX
// methods never stand in for a bad member.
template <typename T, typename Read>
void readMember(const QJsonObject &object, const QString &key, QJsonValue::Type type, T *out,
                KPallexError *error, Read read)
{
    QJsonValue value;
    if (!findMember(object, key, type, &value, error))
        return;
    if (out)
        *out = read(value);
    setError(error, KPallexError::NoError);
}

template <typename T, typename Convert>
void readArrayMember(const QJsonObject &object, const QString &key, QJsonValue::Type elementType,
                     QList<T> *out, KPallexError *error, Convert convert)
{
    QJsonValue value;
    if (!findMember(object, key, QJsonValue::Array, &value, error))
        return;
    const QJsonArray array = value.toArray();
    // Elements are collected in a local list so that a bad one halfway leaves *out untouched:
    // [1,"a"] read as numbers stores nothing, not [1]. An empty array is a success and stores an
    // empty list.
    QList<T> list;
    list.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (element.type() != elementType) {
            setError(error, KPallexError::JsonTypeMismatch, 0, key);
            return;
        }
        list.append(convert(element));
    }
    if (out)
        *out = std::move(list);
    setError(error, KPallexError::NoError);
}

} // namespace

QJsonObject parseJsonObject(const QByteArray &text, KPallexError *error)
{
    // Anything after a zero byte is ignored, so a padded or zero-terminated buffer parses like the
    // bare text. Without a zero byte indexOf gives -1 and the whole text is used.
    const int zero = text.indexOf('\0');
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(zero < 0 ? text : text.left(zero), &parseError);
    if (document.isNull() || parseError.error != QJsonParseError::NoError) {
        setError(error, KPallexError::JsonParseError, parseError.error, parseError.errorString());
        return QJsonObject();
    }
    // Valid JSON such as [1] parses but has no members to look up, so it gets an error of its own.
    if (!document.isObject()) {
        setError(error, KPallexError::JsonNotObject);
        return QJsonObject();
    }
    return document.object();
}

void readJsonInt64(const QJsonObject &object, const QString &key, qint64 *out, KPallexError *error)
{
    readMember(object, key, QJsonValue::Double, out, error,
               [](const QJsonValue &v) { return toInt64(v.toDouble()); });
}

void readJsonBool(const QJsonObject &object, const QString &key, bool *out, KPallexError *error)
{
    readMember(object, key, QJsonValue::Bool, out, error,
               [](const QJsonValue &v) { return v.toBool(); });
}

void readJsonString(const QJsonObject &object, const QString &key, QString *out,
                    KPallexError *error)
{
    readMember(object, key, QJsonValue::String, out, error,
               [](const QJsonValue &v) { return v.toString(); });
}

void readJsonObject(const QJsonObject &object, const QString &key, QJsonObject *out,
                    KPallexError *error)
{
    readMember(object, key, QJsonValue::Object, out, error,
               [](const QJsonValue &v) { return v.toObject(); });
}

void readJsonObjectArray(const QJsonObject &object, const QString &key, QList<QJsonObject> *out,
                         KPallexError *error)
{
    readArrayMember(object, key, QJsonValue::Object, out, error,
                    [](const QJsonValue &v) { return v.toObject(); });
}

void readJsonInt64Array(const QJsonObject &object, const QString &key, QList<qint64> *out,
                        KPallexError *error)
{
    readArrayMember(object, key, QJsonValue::Double, out, error,
                    [](const QJsonValue &v) { return toInt64(v.toDouble()); });
}

// The node has to be newly made: the null case changes nothing, so a reused node would keep its
// old value.
void jsonValueToValue(const QJsonValue &value, const ValueItem::RecurseFunction &recurse,
                      KPallexValue &node)
{
    switch (value.type()) {
    case QJsonValue::Double:
        node.setNumber(value.toDouble());
        break;
    case QJsonValue::String:
        node.setString(value.toString());
        break;
    case QJsonValue::Bool:
        node.setBool(value.toBool());
        break;
    case QJsonValue::Object: {
        KPallexValueMap members;
        // The item is a temporary that lives only for this call, so recurse has to finish with it
        // before returning.
        recurse(JsonValueItem(value.toObject()), &members);
        node.setMap(members);
        break;
    }
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        KPallexValueList elements;
        elements.reserve(array.size());
        for (const QJsonValue &element : array) {
            // Arrays recurse directly and keep their order, nulls included: [1,null] gives two
            // children, a number and a Bool holding false.
            auto child = QSharedPointer<KPallexValue>::create();
            jsonValueToValue(element, recurse, *child);
            elements.append(child);
        }
        node.setList(elements);
        break;
    }
    default: // null and undefined: a new node is already Bool false
        break;
    }
}
