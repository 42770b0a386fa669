#include "store/KPallexDataExImpl.h"

KPallexDataExImpl::KPallexDataExImpl(QSharedPointer<KPallexData> data, const QVariantMap &info)
    : m_info(info), m_data(std::move(data))
{
}

QString KPallexDataExImpl::version()
{
    return m_info.value(QStringLiteral("version")).toString();
}

qint64 KPallexDataExImpl::userId()
{
    // Stored as the decimal text of a 64-bit number; anything else counts as no user.
    return m_info.value(QStringLiteral("user_id")).toLongLong();
}

QString KPallexDataExImpl::distribNumber()
{
    return m_info.value(QStringLiteral("distrib_number")).toString();
}

QSharedPointer<KPallexData> KPallexDataExImpl::data()
{
    return m_data;
}

QVariantMap &KPallexDataExImpl::info()
{
    return m_info;
}
