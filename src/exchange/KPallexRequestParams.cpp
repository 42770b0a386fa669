#include "KPallexRequestParams.h"

RequestParams::RequestParams()
{
    // Registered once per process so that the enumerations travel in QVariants by name.
    static const bool registered = [] {
        qRegisterMetaType<RequestParams::RequestMode>("RequestParams::RequestMode");
        qRegisterMetaType<RequestParams::StartPoint>("RequestParams::StartPoint");
        return true;
    }();
    Q_UNUSED(registered);
}

void RequestParams::copyFrom(const RequestParams &other)
{
    m_projectId = other.m_projectId;
    m_configVersion = other.m_configVersion;
    m_msgConfigVersion = other.m_msgConfigVersion;
    m_filters = other.m_filters;
    m_startPoint = other.m_startPoint;
    m_requestMode = other.m_requestMode;
    m_category = other.m_category;
    m_langVersion = other.m_langVersion;
}

void RequestParams::reset()
{
    copyFrom(RequestParams());
}
