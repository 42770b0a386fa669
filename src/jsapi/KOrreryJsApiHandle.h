#pragma once
// The object on which the script API's data methods run and the parent of every event proxy.
// The manager makes the one handle of the process.
#include <QObject>

class KOrreryJsApiHandle : public QObject
{
    Q_OBJECT
public:
    explicit KOrreryJsApiHandle(QObject *parent = nullptr);
};
