#include "KPallexError.h"

void KPallexError::setError(Error code, qint64 detail, const QString &text)
{
    m_code = code;
    m_detail = detail;
    m_text = text;
}

void KPallexError::reset(int step)
{
    m_code = NoError;
    m_step = step;
}
