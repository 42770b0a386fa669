#include "KPallexExport.h"

#include "engine/KPallexManagerImpl.h"
#include "engine/KPallexProjectRegistry.h"

#include <vodizod/vodizod.h>

extern "C" KPallexManager *GetKPallexManagerInstance()
{
    KPluginInfoCollector::collectRunInfoByModuleName(QStringLiteral("kpallex"));
    return KPallexManagerImpl::instance();
}

extern "C" bool supportProject(qint64 projectId)
{
    return KPallexProjectRegistry::isServed(projectId);
}

QString getVersion()
{
    return QStringLiteral("6.0.0");
}
