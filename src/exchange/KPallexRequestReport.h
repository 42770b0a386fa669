#pragma once
// What a finished run tells its owner about itself, for the "kpallex_request" event: the
// project, the configuration version reached, the run's error record, the elapsed values of its
// three exchanges and what the ids answer looked like.
#include "KPallexError.h"

#include <QString>
#include <QtGlobal>

class RequestReport
{
public:
    RequestReport(qint64 projectId, qint64 configVersion, const KPallexError &error,
                  qint64 probeTime, qint64 requestTime, qint64 downloadTime)
        : projectId(projectId), configVersion(configVersion), error(error), probeTime(probeTime),
          requestTime(requestTime), downloadTime(downloadTime)
    {
    }

    void setIdsInfo(qint64 expectedSize, qint64 actualSize, const QString &contentEncoding)
    {
        idsExpectedSize = expectedSize;
        idsActualSize = actualSize;
        idsContentEncoding = contentEncoding;
    }

    qint64 projectId;
    qint64 configVersion;
    KPallexError error;
    qint64 probeTime;
    qint64 requestTime;
    qint64 downloadTime;
    qint64 idsExpectedSize = 0;
    qint64 idsActualSize = 0;
    QString idsContentEncoding;
};
