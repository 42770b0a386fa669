/*
 * Pairs a shared data tree with a map of details that the getters read on each call, so edits made
 * through info() show at once.
 */
#pragma once
#include "KPallexDataEx.h"

class KPallexDataExImpl : public KPallexDataEx
{
public:
    KPallexDataExImpl(QSharedPointer<KPallexData> data, const QVariantMap &info);
    ~KPallexDataExImpl() override = default;

    QString version() override;
    qint64 userId() override;
    QString distribNumber() override;
    QSharedPointer<KPallexData> data() override;
    QVariantMap &info() override;

private:
    QVariantMap m_info;
    QSharedPointer<KPallexData> m_data;
};
