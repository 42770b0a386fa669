#pragma once
// The one command the module understands: the given project has the given configuration
// version now. The project's reply consumes it.
#include "PushMessage.h"

class ForcedUpdateMessage : public PushMessage
{
    Q_OBJECT
public:
    ForcedUpdateMessage(int category, qint64 projectId, qint64 configVersion);

    qint64 projectId() const { return m_projectId; }
    qint64 configVersion() const { return m_configVersion; }

private:
    qint64 m_projectId;
    qint64 m_configVersion;
};
