/*
 * Registers both enumerations' meta-types; the static local's initializer runs on the first call
 * only.
 */
#include "MessageEnumNames.h"

void registerMessageEnums()
{
    static const bool registered = [] {
        qRegisterMetaType<PushMessage::Category>("PushMessage::Category");
        qRegisterMetaType<MessageError::Code>("MessageError::Code");
        return true;
    }();
    Q_UNUSED(registered);
}
