#pragma once
// The plain records from which most telemetry events take their values. The reporting code
// fills one on its stack, hands it to the event's builder and drops it; the builder decides
// which members are sent and in what form.
#include <QString>
#include <QtGlobal>

// A stored data file checked after loading, or a start that found a new one.
struct FileLoadVerifyReport
{
    qint64 projectId = 0;
    qint64 probeVersion = 0;
    qint64 idsVersion = 0;
    qint64 dataSize = 0;
    bool isProbeWithNewData = false;
    bool hasMatchedIds = false;
    bool isVerifiedPass = false;
};

// A configuration patch that was attempted or refused.
struct DiffExcReport
{
    qint64 projectId = 0;
    qint64 oldFileVersion = 0;
    qint64 curConfigVersion = 0;
    qint64 latestConfigVersion = 0;
    qint32 diffAlgorithm = 0;
    qint32 expectedDiffAlgorithm = 0;
    qint32 error = 0;
    qint32 applyResult = 0;
    QString probeUrl;
    QString configUrl;
    QString diffUrl;
    QString actualMd5;
    QString expectedMd5;
    QString patchMd5;
    bool secondChanced = false;
    qint32 resultType = 0;
};

// The end of a language-pack download. The numbers are decimal texts; errorCode is "1" when
// there was no error.
struct I18nDownloadExcReport
{
    qint32 downloadType = 0;
    bool secondChanced = false;
    bool isFallbackLangPack = false;
    qint64 projectId = 0;
    qint64 langVersion = 0;
    QString langRegion;
    QString errorCode;
    QString detailError;
    QString detailErrorText;
    QString step;
};

// The answer to an ids request. errorCode is the decimal code, "1" when there was no error.
struct IdsRequestReport
{
    qint64 projectId = 0;
    qint64 localIdsVersion = 0;
    qint64 localConfigVersion = 0;
    qint64 remoteConfigVersion = 0;
    QString errorCode;
    QString startPoint;
    QString requestMode;
    QString requestUrl;
    QString connectHost;
};

// A default-language probe answer that names a language pack.
struct LangProbeResultReport
{
    qint64 projectId = 0;
    qint64 curLangVersion = 0;
    QString curLangRegion;
    qint64 latestLangVersion = 0;
    QString langCdnUrl;
};

// A pushed message that was refused.
struct MsgErrorReport
{
    qint64 projectId = 0;
    QString category;
    QString errorCode;
    QString errorDescription;
};

// A run started by a pushed message.
struct MsgDrivenRequestReport
{
    qint64 projectId = 0;
    qint64 localConfigVer = 0;
    qint64 msgConfigVer = 0;
    qint64 remoteConfigVersion = 0;
    QString startPoint;
    QString category;
};

// A probe answer.
struct ProbeResultReport
{
    qint32 resultType = 0;
    qint64 projectId = 0;
    qint64 curConfigVersion = 0;
    qint64 latestConfigVersion = 0;
    qint64 curLangVersion = 0;
    qint64 latestLangVersion = 0;
    QString langRegion;
};
