#include "telemetry/KPallexRequestReport.h"

RequestReport::RequestReport(qint64 projectId, qint64 projectVersion, const KPallexError &error,
                             qint64 probeTime, qint64 requestTime, qint64 downloadTime)
    : m_projectId(projectId), m_projectVersion(projectVersion), m_error(error),
      m_probeTime(probeTime), m_requestTime(requestTime), m_downloadTime(downloadTime)
{
}

void RequestReport::setIdsInfo(qint64 idsExpectedSize, qint64 idsActualSize,
                               const QString &idsEncoding)
{
    m_idsExpectedSize = idsExpectedSize;
    m_idsActualSize = idsActualSize;
    m_idsEncoding = idsEncoding;
}

void RequestReport::setError(const KPallexError &error)
{
    m_error = error;
}
