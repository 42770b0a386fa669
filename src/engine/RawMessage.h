#pragma once
// One pushed message as the host's message channel hands it over: headers (names compared
// exactly) and a UTF-8 JSON body. Travels by value to the worker through a queued signal.
#include "KPallexManager.h"

#include <QByteArray>
#include <QMetaType>

struct RawMessage
{
    KPallexMessageHeaders headers;
    QByteArray body;
};

Q_DECLARE_METATYPE(RawMessage)
