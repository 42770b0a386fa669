#pragma once
// The one error record of the module. Operations that can fail return a value or a bool and fill
// a KPallexError passed by pointer (null when the caller does not want the details). Its numbers
// travel unchanged into log lines and telemetry events, so the code values are fixed.
#include "KPallexExport.h"

#include <QString>
#include <QtGlobal>

class KPallexError
{
public:
    // Only these values are ever set; the gaps (2, 8, 10, 11, 14-16, 20, 21) are not codes.
    enum Error : qint32
    {
        NoError = 1,
        JsonParseError = 3,
        DataEmpty = 4,
        DecryptError = 5,
        JsonKeyMissing = 6,
        JsonTypeMismatch = 7,
        JsonNotObject = 9,
        Md5Mismatch = 12,
        ProtobufParseError = 13,
        CdnUrlMissing = 17,
        NetworkError = 18,
        HttpError = 19,
        DecompressError = 22,
        DiffUrlMissing = 23,
        DiffVersionMismatch = 24,
        PatchError = 25,
        ResultTypeError = 26,
        ReadDataError = 27,
        EtagError = 28,
        FileMapError = 29,
        FileSizeMismatch = 30,
        FormatMismatch = 31,
        FileNotFound = 32,
        FileOpenError = 33,
        DataSizeOverLimit = 34,
        IdsDataError = 35,
        FileReplaceError = 36,
        MemoryInsufficient = 37,
    };

    KPallexError() = default;

    // Sets code, detail and text; the step stays what the last reset left. Writing NoError with
    // detail 0 and an empty text is how a caller clears an earlier failure before a retry.
    KPALLEX_EXPORT void setError(Error code, qint64 detail, const QString &text);
    // Starts a stage of a request run: clears the error and records the stage. The detail and
    // text of an earlier failure stay in place.
    void reset(int step);

    bool hasError() const { return m_code != NoError; }
    qint32 code() const { return m_code; }
    qint32 step() const { return m_step; }
    qint64 detail() const { return m_detail; }
    const QString &text() const { return m_text; }

private:
    Error m_code = NoError;
    qint32 m_step = 0;
    qint64 m_detail = 0;
    QString m_text;
};
