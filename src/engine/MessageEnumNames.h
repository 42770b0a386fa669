#pragma once
// Key names of the message enumerations through their registered meta-types, which are
// registered once, on first use, as "PushMessage::Category" and "MessageError::Code".
#include "MessageError.h"
#include "PushMessage.h"

#include <QMetaType>
#include <QVariant>

void registerMessageEnums();

template <typename Enum> QString messageEnumName(Enum value)
{
    registerMessageEnums();
    return QVariant::fromValue(value).toString();
}
