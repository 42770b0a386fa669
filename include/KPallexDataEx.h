#pragma once
// A data node together with the device and user attributes its ids were requested for, so a
// subscriber knows which host version, user and distribution the data apply to.
#include "KPallexData.h"

#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

class KPallexDataEx
{
public:
    virtual ~KPallexDataEx() = default;

    // The host version the ids were requested for ("version").
    virtual QString version() = 0;
    // The signed-in user ("user_id"); 0 when there is none.
    virtual qint64 userId() = 0;
    virtual QString distribNumber() = 0;
    virtual QSharedPointer<KPallexData> data() = 0;
    // Every attribute, by filter name.
    virtual QVariantMap &info() = 0;
};
