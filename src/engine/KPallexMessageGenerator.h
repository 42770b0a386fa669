#pragma once
// Parser of pushed messages. Runs its checks in a fixed order; the first that fails names the
// error, and only a message that passes them all has its id recorded, so a refused message may
// be sent again with the same id.
#include "ForcedUpdateMessage.h"
#include "MessageError.h"
#include "RawMessage.h"

#include <QSet>
#include <QSharedPointer>

class KPallexMessageGenerator
{
public:
    // Serves the projects of the registry. The set is taken now: the registry never changes,
    // and the worker must not reach into process-wide tables that may already be gone while it
    // still runs at exit.
    KPallexMessageGenerator();
    explicit KPallexMessageGenerator(const QSet<qint64> &servedProjects);

    // A ForcedUpdateMessage when every check passes (the error keeps NoError), otherwise null
    // with the error's code and text set. Pass a fresh error for every call.
    QSharedPointer<PushMessage> generate(const RawMessage &message, MessageError *error);

private:
    QSet<qint64> m_servedProjects;
    // Ids of every accepted message; never pruned.
    QSet<qint64> m_seenMessageIds;
};
