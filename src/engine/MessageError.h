#pragma once
// The outcome of parsing one pushed message: why it was refused, and as much of what it named
// as had been read by then.
#include "PushMessage.h"

#include <QObject>
#include <QString>

class MessageError : public QObject
{
    Q_OBJECT
public:
    enum class Code : qint32
    {
        NoError = 0,
        MsgBodyCorrupted = 1,
        MsgFieldNotFound = 2,
        MsgValueInvalid = 3,
        MsgDuplicated = 4,
    };
    Q_ENUM(Code)

    MessageError() = default;

    qint64 projectId() const { return m_projectId; }
    PushMessage::Category category() const { return m_category; }
    Code code() const { return m_code; }
    const QString &text() const { return m_text; }

    void setProjectId(qint64 projectId) { m_projectId = projectId; }
    void setCategory(PushMessage::Category category) { m_category = category; }
    void setError(Code code, const QString &text);

    // The key name, as reports carry it ("MsgFieldNotFound").
    static QString codeName(Code code);

private:
    qint64 m_projectId = 0;
    PushMessage::Category m_category = PushMessage::Category::Unknow;
    Code m_code = Code::NoError;
    QString m_text;
};
