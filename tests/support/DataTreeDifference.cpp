/*
 * Compares two data trees depth first and describes the first difference as text, or returns an
 * empty string when they match. nodeDifference checks a node's own fields, then its values through
 * mapDifference, then its children by calling itself. mapDifference and valueDifference call each
 * other down through nested objects. The path grows on the way down, so the message says where the
 * trees part.
 */
#include "DataTreeDifference.h"

#include "exchange/KPallexValue.h"

#include <cstring>

namespace kpallex::test {

namespace {

QString differ(const QString &path, const QString &what, const QString &expected,
               const QString &actual)
{
    // The four texts go into one arg() call, so a %1 inside a name or value is not taken for a
    // place marker. A result reads like "root/0: count 2, not 3".
    return QStringLiteral("%1: %2 %3, not %4").arg(path, what, expected, actual);
}

QString valueDifference(const QString &path, const QSharedPointer<KPallexValue> &expected,
                        const QSharedPointer<KPallexValue> &actual);

QString mapDifference(const QString &path, const KPallexValueMap &expected,
                      const KPallexValueMap &actual)
{
    // This check must come first: the loop below walks both maps in step and tests only the end of
    // expected, which works because the key lists are equal in content and order.
    if (expected.keys() != actual.keys())
        return differ(path, QStringLiteral("members"), expected.keys().join(QLatin1Char(',')),
                      actual.keys().join(QLatin1Char(',')));
    for (auto mine = expected.constBegin(), theirs = actual.constBegin();
         mine != expected.constEnd(); ++mine, ++theirs) {
        const QString found =
            valueDifference(path + QLatin1Char('.') + mine.key(), mine.value(), theirs.value());
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QString valueDifference(const QString &path, const QSharedPointer<KPallexValue> &expected,
                        const QSharedPointer<KPallexValue> &actual)
{
    if (!expected || !actual) {
        // At least one pointer is null here, so they are equal just when both are.
        if (expected == actual)
            return QString();
        return differ(path, QStringLiteral("node"),
                      expected ? QStringLiteral("present") : QStringLiteral("null"),
                      actual ? QStringLiteral("present") : QStringLiteral("null"));
    }
    if (expected->type() != actual->type())
        return differ(path, QStringLiteral("type"), QString::number(expected->type()),
                      QString::number(actual->type()));
    // The types are equal from here on, so one switch serves both nodes.
    switch (expected->type()) {
    case KPallexValue::Bool:
        if (expected->boolValue() != actual->boolValue())
            return differ(path, QStringLiteral("bool"), QString::number(expected->boolValue()),
                          QString::number(actual->boolValue()));
        break;
    case KPallexValue::Number: {
        const double a = expected->number();
        const double b = actual->number();
        // The bytes are compared, so this is stricter than the nodes' own ==: 0.0 and -0.0 differ,
        // as do 1.0 and 1.0 + 1e-13, while a NaN matches a NaN with the same bits. The 17 digits
        // in the message are enough to tell two different finite doubles apart.
        if (std::memcmp(&a, &b, sizeof a) != 0)
            return differ(path, QStringLiteral("number"), QString::number(a, 'g', 17),
                          QString::number(b, 'g', 17));
        break;
    }
    case KPallexValue::String:
        if (expected->string() != actual->string())
            return differ(path, QStringLiteral("text"), expected->string(), actual->string());
        break;
    case KPallexValue::Object:
        return mapDifference(path, expected->map(), actual->map());
    case KPallexValue::Array: {
        const KPallexValueList &a = expected->list();
        const KPallexValueList &b = actual->list();
        if (a.size() != b.size())
            return differ(path, QStringLiteral("length"), QString::number(a.size()),
                          QString::number(b.size()));
        // Elements are compared by position; the third element of an array under the key a in the
        // root's values has the path "root values.a[2]".
        for (int i = 0; i < a.size(); ++i) {
            const QString found =
                valueDifference(QStringLiteral("%1[%2]").arg(path).arg(i), a.at(i), b.at(i));
            if (!found.isEmpty())
                return found;
        }
        break;
    }
    }
    return QString();
}

QString nodeDifference(const QString &path, KPallexDataImpl &expected, KPallexDataImpl &actual)
{
    if (expected.isGroup() != actual.isGroup())
        return differ(path, QStringLiteral("group flag"), QString::number(expected.isGroup()),
                      QString::number(actual.isGroup()));
    if (expected.id() != actual.id())
        return differ(path, QStringLiteral("id"), QString::number(expected.id()),
                      QString::number(actual.id()));
    if (expected.name() != actual.name())
        return differ(path, QStringLiteral("name"), expected.name(), actual.name());
    if (expected.startTime() != actual.startTime() || expected.endTime() != actual.endTime())
        return differ(path, QStringLiteral("window"),
                      QStringLiteral("%1..%2").arg(expected.startTime()).arg(expected.endTime()),
                      QStringLiteral("%1..%2").arg(actual.startTime()).arg(actual.endTime()));
    if (expected.count() != actual.count())
        return differ(path, QStringLiteral("count"), QString::number(expected.count()),
                      QString::number(actual.count()));
    // The word "values" in the path sets a node's values apart from its children, whose paths use
    // a slash and an index, such as root/0/1.
    const QString values =
        mapDifference(path + QStringLiteral(" values"), expected.values(), actual.values());
    if (!values.isEmpty())
        return values;
    const QList<QSharedPointer<KPallexData>> &a = expected.children();
    const QList<QSharedPointer<KPallexData>> &b = actual.children();
    // Equal sizes let the loop below use one index for both lists.
    if (a.size() != b.size())
        return differ(path, QStringLiteral("children"), QString::number(a.size()),
                      QString::number(b.size()));
    for (int i = 0; i < a.size(); ++i) {
        const QString at = QStringLiteral("%1/%2").arg(path).arg(i);
        // The cast gives null for a null child and for one of another class, and both cases are
        // treated alike: two such children count as equal, and one beside a KPallexDataImpl is a
        // difference.
        auto *left = dynamic_cast<KPallexDataImpl *>(a.at(i).data());
        auto *right = dynamic_cast<KPallexDataImpl *>(b.at(i).data());
        if (!left || !right) {
            if (left == right)
                continue;
            return differ(at, QStringLiteral("node"), QString::number(left != nullptr),
                          QString::number(right != nullptr));
        }
        const QString found = nodeDifference(at, *left, *right);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

} // namespace

QString dataTreeDifference(KPallexDataImpl &expected, KPallexDataImpl &actual)
{
    return nodeDifference(QStringLiteral("root"), expected, actual);
}

} // namespace kpallex::test
