/*
 * Implements the tree node used for both groups and modules: building it, searching it, writing it
 * as JSON, comparing it and copying its effective part. A tree is built with setData and addChild,
 * which also keep the running counts. Comparison and the effective copy each read the clock once
 * at the top and pass that moment down the recursion, so a window that opens or closes midway
 * cannot make nodes of one tree be judged differently.
 */
#include "store/KPallexDataImpl.h"

#include "exchange/KPallexValue.h"
#include "store/KPallexClock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Every node of a tree is a KPallexDataImpl; a node of another kind (which only a caller outside
// the module could add) is treated as a stranger that equals nothing but itself.
const KPallexDataImpl *asImpl(const QSharedPointer<KPallexData> &node)
{
    return dynamic_cast<const KPallexDataImpl *>(node.data());
}

} // namespace

KPallexDataImpl::KPallexDataImpl(qint64 id, const QString &name) : m_id(id), m_name(name) {}

bool KPallexDataImpl::isValid()
{
    return m_id > 0;
}

qint64 KPallexDataImpl::id()
{
    return m_id;
}

QList<QSharedPointer<KPallexData>> &KPallexDataImpl::children()
{
    return m_children;
}

bool KPallexDataImpl::isGroup()
{
    return m_isGroup;
}

KPallexValueMap &KPallexDataImpl::values()
{
    return m_values;
}

bool KPallexDataImpl::isEffective()
{
    return isEffectiveAt(KPallexClock::now());
}

bool KPallexDataImpl::isEffectiveAt(qint64 now) const
{
    // Both ends are inclusive: a window of 100 to 200 holds at 100 and at 200, but not at 201.
    return m_startTime <= now && now <= m_endTime;
}

KPallexData *KPallexDataImpl::findById(qint64 id)
{
    if (m_id == id)
        return this;
    if (!m_isGroup)
        return nullptr;
    for (const QSharedPointer<KPallexData> &child : qAsConst(m_children)) {
        if (!child)
            continue;
        if (KPallexData *found = child->findById(id))
            return found;
    }
    return nullptr;
}

void KPallexDataImpl::addChild(const QSharedPointer<KPallexData> &child)
{
    if (!child)
        return;
    m_children.append(child);
    // The child's count is taken as it stands now. Nodes added below the child later do not reach
    // this total, so a subtree has to be filled before it is attached.
    m_count += child->count();
}

void KPallexDataImpl::setData(qint64 id, const QString &name, qint64 start, qint64 end,
                              const KPallexValueMap &values, bool isGroup)
{
    m_id = id;
    m_name = name;
    m_startTime = start;
    m_endTime = end;
    m_values = values;
    m_isGroup = isGroup;
    // This assigns rather than adds, so an effective node loses any total gathered by earlier
    // addChild calls; call setData first. A fresh node outside its window stays at 0 and adds
    // nothing to its parent.
    if (isEffective())
        m_count = 1;
}

void KPallexDataImpl::setValues(const KPallexValueMap &values)
{
    m_values = values;
}

qint64 KPallexDataImpl::count()
{
    return m_count;
}

QString &KPallexDataImpl::name()
{
    return m_name;
}

QString KPallexDataImpl::toJsonString()
{
    return m_valuesText.text(m_values);
}

QJsonValue KPallexDataImpl::toJsonValue()
{
    QJsonObject object;
    valueMapToJsonObject(m_values, object);
    return object;
}

QString KPallexDataImpl::childrenToJsonString()
{
    // A module gives a null string, while a group without direct modules gives "[]". Subgroups are
    // skipped, not descended into, and modules are listed whether effective or not.
    if (!m_isGroup)
        return QString();
    QJsonArray modules;
    for (const QSharedPointer<KPallexData> &child : qAsConst(m_children)) {
        if (!child || child->isGroup())
            continue;
        QJsonObject object;
        valueMapToJsonObject(child->values(), object);
        modules.append(object);
    }
    return QString::fromUtf8(QJsonDocument(modules).toJson(QJsonDocument::Compact));
}

bool KPallexDataImpl::operator==(const KPallexDataImpl &other) const
{
    return equalsAt(other, KPallexClock::now());
}

bool KPallexDataImpl::equalsAt(const KPallexDataImpl &other, qint64 now) const
{
    if (m_id != other.m_id || m_name != other.m_name || m_isGroup != other.m_isGroup)
        return false;
    if (isEffectiveAt(now) != other.isEffectiveAt(now))
        return false;
    if (m_values.size() != other.m_values.size())
        return false;
    // The sizes were found equal above, so the second iterator cannot run past its end while the
    // two maps are walked in step.
    for (auto mine = m_values.constBegin(), theirs = other.m_values.constBegin();
         mine != m_values.constEnd(); ++mine, ++theirs) {
        if (mine.key() != theirs.key() || !sameValueNode(mine.value(), theirs.value()))
            return false;
    }
    if (!m_isGroup)
        return true;
    if (m_children.size() != other.m_children.size())
        return false;
    for (int i = 0; i < m_children.size(); ++i) {
        const QSharedPointer<KPallexData> &a = m_children.at(i);
        const QSharedPointer<KPallexData> &b = other.m_children.at(i);
        // Spares the walk of a shared subtree, and is the only way two null entries or two nodes
        // of another kind can match.
        if (a == b)
            continue;
        const KPallexDataImpl *left = asImpl(a);
        const KPallexDataImpl *right = asImpl(b);
        // Children are compared by position, so the same children in a different order make the
        // groups unequal.
        if (!left || !right || !left->equalsAt(*right, now))
            return false;
    }
    return true;
}

bool sameDataNode(const QSharedPointer<KPallexData> &a, const QSharedPointer<KPallexData> &b)
{
    if (a == b)
        return true;
    const KPallexDataImpl *left = asImpl(a);
    const KPallexDataImpl *right = asImpl(b);
    return left && right && *left == *right;
}

KPallexDataImpl KPallexDataImpl::effectiveCopy() const
{
    return effectiveCopyAt(KPallexClock::now());
}

KPallexDataImpl KPallexDataImpl::effectiveCopyAt(qint64 now) const
{
    if (!m_isGroup) {
        // The default node has id -1, which the group branch below takes as the sign to leave this
        // child out.
        if (!isEffectiveAt(now))
            return KPallexDataImpl();
        KPallexDataImpl copy(*this);
        copy.m_valuesText.shareWith(m_valuesText, m_values);
        return copy;
    }

    // Starts from id and name alone so that children and count are gathered afresh: of three
    // modules counting 1 each, one of them expired, the copy holds two children and a count of 2.
    KPallexDataImpl copy(m_id, m_name);
    copy.m_children.reserve(m_children.size());
    for (const QSharedPointer<KPallexData> &child : m_children) {
        const KPallexDataImpl *node = asImpl(child);
        if (!node || node->m_id <= 0)
            continue;
        auto childCopy = QSharedPointer<KPallexDataImpl>::create(node->effectiveCopyAt(now));
        // Only an ineffective module comes back with such an id, since groups return their own and
        // ids of 0 or less were skipped above. A subgroup left with no modules is therefore kept.
        if (childCopy->m_id <= 0)
            continue;
        copy.m_count += childCopy->m_count;
        copy.m_children.append(childCopy);
    }
    copy.m_values = m_values;
    copy.m_valuesText.shareWith(m_valuesText, m_values);
    return copy;
}
