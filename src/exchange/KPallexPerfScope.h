#pragma once
// Brackets a stretch of work with the host's performance markers while its tool records.
#include <tolk/tolk.h>

class KPallexPerfScope
{
public:
    explicit KPallexPerfScope(const PerfProxy::KEnvState &state) : m_state(state)
    {
        if (PerfProxy::g_perfToolEnabled)
            PerfProxy::PerfLogBegin(1, m_state.id1, m_state.id2);
    }
    ~KPallexPerfScope()
    {
        if (PerfProxy::g_perfToolEnabled)
            PerfProxy::PerfLogEnd(1, m_state.id1, m_state.id2);
    }
    KPallexPerfScope(const KPallexPerfScope &) = delete;
    KPallexPerfScope &operator=(const KPallexPerfScope &) = delete;

private:
    const PerfProxy::KEnvState &m_state;
};
