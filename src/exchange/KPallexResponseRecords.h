#pragma once
// The records through which an answer travels from the requester to the resolver and back.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One answer as the requester received it.
struct ResponsePayload
{
    qint32 format = 2; // protocol mode of the body: 1 JSON, 2 protobuf
    bool encrypted = false;
    QByteArray data;
    QByteArray key; // the project's response key
    QByteArray iv;
};

// What a probe (or language probe) answer says. The initial values are the requester's.
struct ProbeResult
{
    qint64 code = 0; // 0 new data, 1110 unchanged, anything else an error of the service
    QString msg;
    qint32 retType = 2; // 2 full download, 3 patch download
    qint64 ver = 0;
    QString url;
    QString diffUrl;
    QString md5;
    qint64 diffVer = 0; // version of the patch algorithm
    qint64 i18nVer = 0;
    QString i18nUrl;
    QString i18nDiffUrl;
    QString i18nMd5;
};
