/*
 * Casts the number as given, so a category may have no key.
 */
#include "PushMessage.h"

#include "MessageEnumNames.h"

PushMessage::PushMessage(int category) : m_category(static_cast<Category>(category)) {}

QString PushMessage::categoryName(Category category)
{
    return messageEnumName(category);
}
