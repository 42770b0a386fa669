/*
 * Stores a parse outcome and names codes through their registered meta-type.
 */
#include "MessageError.h"

#include "MessageEnumNames.h"

void MessageError::setError(Code code, const QString &text)
{
    m_code = code;
    m_text = text;
}

QString MessageError::codeName(Code code)
{
    return messageEnumName(code);
}
