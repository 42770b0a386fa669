#include "vodizod/vodizod.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct RunCounts
{
    QMutex mutex;
    QHash<QString, int> counts;
};

RunCounts &runCounts()
{
    static RunCounts counts;
    return counts;
}

} // namespace

void KPluginInfoCollector::collectRunInfoByModuleName(const QString &moduleName)
{
    RunCounts &runs = runCounts();
    QMutexLocker lock(&runs.mutex);
    ++runs.counts[moduleName];
}

int KPluginInfoCollector::runCount(const QString &moduleName)
{
    RunCounts &runs = runCounts();
    QMutexLocker lock(&runs.mutex);
    return runs.counts.value(moduleName);
}
