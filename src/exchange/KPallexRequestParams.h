#pragma once
// The parameters of one request run. A QObject only so that its two enumerations are scoped
// Q_ENUMs: a QVariant of either converts to the enumerator's name ("MessageDriven", "Ids"),
// which is how the telemetry texts are written.
#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <QVariantMap>

class RequestParams : public QObject
{
    Q_OBJECT

public:
    // Why the run was started.
    enum class RequestMode : qint32
    {
        Polling = 0,
        MessageDriven = 1,
        StartUp = 2,
        AccountChanged = 3,
    };
    Q_ENUM(RequestMode)

    // Where the run begins.
    enum class StartPoint : qint32
    {
        Probe = 0,
        Ids = 1,
    };
    Q_ENUM(StartPoint)

    RequestParams();

    // Copies the eight fields; the QObject part stays.
    void copyFrom(const RequestParams &other);
    // Every number 0 (the enumerations at their first value), no filters.
    void reset();

    // The enumerator's name ("MessageDriven", "Ids").
    template <typename Enum> static QString keyName(Enum value)
    {
        return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(static_cast<int>(value)));
    }

    qint64 m_projectId = 0;
    qint64 m_configVersion = 0;
    qint64 m_msgConfigVersion = 0; // named by the pushed message behind the run, else 0
    QVariantMap m_filters;         // sent when the run starts with the ids request
    StartPoint m_startPoint = StartPoint::Probe;
    RequestMode m_requestMode = RequestMode::Polling;
    qint32 m_category = 0; // category of the pushed message behind the run
    qint64 m_langVersion = 0;
};
