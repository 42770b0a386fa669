#pragma once
// What a project's request triggers read of the state that every process of the project shares:
// the stored next request time and the stored filters. The reply holds one per project; it is
// the narrow part of the process notifier that the triggers lean on.
#include <QDateTime>
#include <QVariantMap>

class KPallexProjectState
{
public:
    virtual ~KPallexProjectState() = default;
    // The stored next request time as its stored text parses (local time, whole seconds);
    // out untouched when nothing is stored, invalid when the text does not parse.
    virtual void nextRequestTime(QDateTime &out) = 0;
    // The stored filter map; out untouched when it cannot be read.
    virtual void filters(QVariantMap &out) = 0;
};
