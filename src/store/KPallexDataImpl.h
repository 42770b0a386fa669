#pragma once
// The data node behind KPallexData. Copies are shallow: the children list and the values map
// are Qt's implicitly shared containers, so copying a node shares its subtree and value nodes.
#include "KPallexData.h"
#include "store/KPallexValuesText.h"

#include <QMetaType>

class KPallexDataImpl : public KPallexData
{
public:
    KPallexDataImpl() = default;
    // A group node; the root of a project's tree carries the project id and an empty name.
    KPallexDataImpl(qint64 id, const QString &name);
    KPallexDataImpl(const KPallexDataImpl &other) = default;
    // Always takes every field, effective window included: data swapped in must replace what
    // was held even when the two compare equal (equality ignores the window itself).
    KPallexDataImpl &operator=(const KPallexDataImpl &other) = default;
    ~KPallexDataImpl() override = default;

    bool isValid() override;
    qint64 id() override;
    QList<QSharedPointer<KPallexData>> &children() override;
    bool isGroup() override;
    KPallexValueMap &values() override;
    bool isEffective() override;
    KPallexData *findById(qint64 id) override;
    void addChild(const QSharedPointer<KPallexData> &child) override;
    void setData(qint64 id, const QString &name, qint64 start, qint64 end,
                 const KPallexValueMap &values, bool isGroup) override;
    void setValues(const KPallexValueMap &values) override;
    qint64 count() override;
    QString &name() override;
    QString toJsonString() override;
    QJsonValue toJsonValue() override;
    QString childrenToJsonString() override;

    // What a subscriber sees: ids, names, values, effectiveness now and, for groups, the
    // children. Times and counts are not compared, so a window that moves without changing
    // whether the node is effective is no change.
    bool operator==(const KPallexDataImpl &other) const;
    bool operator!=(const KPallexDataImpl &other) const { return !(*this == other); }

    // The node with every module that is not effective now left out (groups always stay).
    // Builds new nodes; value nodes stay shared.
    KPallexDataImpl effectiveCopy() const;

    qint64 startTime() const { return m_startTime; }
    qint64 endTime() const { return m_endTime; }

private:
    bool isEffectiveAt(qint64 now) const;
    bool equalsAt(const KPallexDataImpl &other, qint64 now) const;
    KPallexDataImpl effectiveCopyAt(qint64 now) const;

    bool m_isGroup = true;
    qint64 m_id = -1;
    QString m_name;
    qint64 m_startTime = 0;
    qint64 m_endTime = 0;
    KPallexValueMap m_values;
    qint64 m_count = 0;
    QList<QSharedPointer<KPallexData>> m_children;
    KPallexValuesText m_valuesText;
};

Q_DECLARE_METATYPE(KPallexDataImpl)

// The same pointer (two nulls too), or two present nodes equal by KPallexDataImpl::operator==.
bool sameDataNode(const QSharedPointer<KPallexData> &a, const QSharedPointer<KPallexData> &b);
