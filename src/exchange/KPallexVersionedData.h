#pragma once
// A document the requester keeps and hands back: the configuration or a language pack, with its
// version, the MD5 of its bytes and the protocol mode they are written in.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

class VersionedData
{
public:
    qint64 version = 0;
    QString md5; // of data, 32 lowercase hex digits
    QByteArray data;

    // Drops the version and the bytes; the digest and the mode stay.
    void clear();
    bool hasData() const { return !data.isEmpty(); }
    qint32 format() const { return m_format; }
    // Takes the bytes and, only when there are any, their digest.
    void setData(const QByteArray &bytes);
    void setFormat(qint32 format) { m_format = format; }
    void setVersion(qint64 newVersion) { version = newVersion; }

private:
    qint32 m_format = 2; // 1 JSON, 2 protobuf
};
