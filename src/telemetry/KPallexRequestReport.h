#pragma once
// What a finished request run tells the "kpallex_request" event: the project, the configuration
// version of the run, the run's outcome, the elapsed values of its three exchanges and what the
// ids answer looked like. The requester builds it at the end of the run; the reply replaces the
// error when storing the run's data fails.
#include "KPallexError.h"

#include <QString>
#include <QtGlobal>

class RequestReport
{
public:
    // The ids members start at 0, 0 and an empty text.
    RequestReport(qint64 projectId, qint64 projectVersion, const KPallexError &error,
                  qint64 probeTime, qint64 requestTime, qint64 downloadTime);

    void setIdsInfo(qint64 idsExpectedSize, qint64 idsActualSize, const QString &idsEncoding);
    // Code, step, detail and text, all taken from error.
    void setError(const KPallexError &error);

    qint64 projectId() const { return m_projectId; }
    qint64 projectVersion() const { return m_projectVersion; }
    const KPallexError &error() const { return m_error; }
    qint64 probeTime() const { return m_probeTime; }
    qint64 requestTime() const { return m_requestTime; }
    qint64 downloadTime() const { return m_downloadTime; }
    qint64 idsExpectedSize() const { return m_idsExpectedSize; }
    qint64 idsActualSize() const { return m_idsActualSize; }
    QString idsEncoding() const { return m_idsEncoding; }

private:
    qint64 m_projectId;
    qint64 m_projectVersion;
    KPallexError m_error;
    qint64 m_probeTime;
    qint64 m_requestTime;
    qint64 m_downloadTime;
    qint64 m_idsExpectedSize = 0;
    qint64 m_idsActualSize = 0;
    QString m_idsEncoding;
};
