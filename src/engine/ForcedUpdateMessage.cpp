#include "ForcedUpdateMessage.h"

ForcedUpdateMessage::ForcedUpdateMessage(int category, qint64 projectId, qint64 configVersion)
    : PushMessage(category), m_projectId(projectId), m_configVersion(configVersion)
{
}
