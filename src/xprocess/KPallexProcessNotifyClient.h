#pragma once
// What the shared project state needs of its project's reply: the project, and the two calls a
// change of the stored state makes. The reply implements it beside KPallexReplyHandler; the
// calls come on the worker thread, where both objects live.
#include "engine/KPallexItem.h"

#include <QDateTime>
#include <QtGlobal>

class KPallexProcessNotifyClient
{
public:
    virtual ~KPallexProcessNotifyClient() = default;

    // The same signatures as KPallexReplyHandler's, so that one override serves both.
    virtual const KPallexItem &item() = 0;
    // Every valid stored next time that a change brings, also one equal to the time held.
    virtual void onNextRequestTimeChanged(const QDateTime &next) = 0;
    // The stored config version (or, in language-pack mode, the language pack) or the change
    // stamp moved on; the values are those now held.
    virtual void onVersionChanged(bool configChanged, bool stampChanged, qint64 configVersion,
                                  qint64 changeStamp, qint64 langVersion) = 0;
};
