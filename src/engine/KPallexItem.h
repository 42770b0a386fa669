#pragma once
// One served project as the worker needs it: the id, the request interval, the key material of
// the exchange and of the stored files, and the format it asks the service for. A value type,
// copied freely and passed by value through queued signals.
#include <QMetaType>
#include <QString>
#include <QtGlobal>

class KPallexItem
{
public:
    KPallexItem() = default;
    KPallexItem(qint64 id, qint64 interval, const QString &skv, const QString &skvTest,
                const QString &responseKey, const QString &responseKeyTest, const QString &fileKey,
                const QString &iv, const QString &contentType);

    qint64 id() const { return m_id; }
    qint64 interval() const { return m_interval; }
    // The test forms once test mode is set.
    const QString &skv() const { return m_testMode ? m_skvTest : m_skv; }
    const QString &responseKey() const { return m_testMode ? m_responseKeyTest : m_responseKey; }
    const QString &fileKey() const { return m_fileKey; }
    const QString &iv() const { return m_iv; }
    const QString &contentType() const { return m_contentType; }
    bool testMode() const { return m_testMode; }
    // Every real project has an id above 0; an item that fails this must never be started,
    // handed to the worker, routed or requested.
    bool isValid() const { return m_id > 0; }

    void setInterval(qint64 seconds) { m_interval = seconds; }
    void setTestMode(bool testMode) { m_testMode = testMode; }

    static constexpr qint64 defaultInterval = 3600;

private:
    qint64 m_id = 0;
    qint64 m_interval = defaultInterval;
    QString m_skv;
    QString m_skvTest;
    QString m_responseKey;
    QString m_responseKeyTest;
    QString m_fileKey;
    QString m_iv;
    QString m_contentType;
    bool m_testMode = false;
};

Q_DECLARE_METATYPE(KPallexItem)
