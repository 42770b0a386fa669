#include "engine/KPallexItem.h"

KPallexItem::KPallexItem(qint64 id, qint64 interval, const QString &skv, const QString &skvTest,
                         const QString &responseKey, const QString &responseKeyTest,
                         const QString &fileKey, const QString &iv, const QString &contentType)
    : m_id(id), m_interval(interval), m_skv(skv), m_skvTest(skvTest), m_responseKey(responseKey),
      m_responseKeyTest(responseKeyTest), m_fileKey(fileKey), m_iv(iv), m_contentType(contentType)
{
}
