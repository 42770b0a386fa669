#pragma once
// The small JSON routines of the JSON protocol mode: the document parser, the typed member
// readers and the conversion of JSON values into value trees.
//
// Every member that a reader asks for is required. A missing member is error 6 (JsonKeyMissing),
// a member of another JSON type (null included) error 7 (JsonTypeMismatch), both with the member
// name as text; then nothing is stored. A successful read stores the value and writes NoError,
// so it clears an earlier error. A null out pointer skips the store, not the checks.
#include "KPallexProtocolModels.h"

#include <QJsonObject>
#include <QJsonValue>

// The text up to its first zero byte, parsed. Error 3 (the parser's error kind as detail, its
// message as text) when it does not parse, 9 when it is not an object; both give an empty
// object. Success leaves the record as it was.
QJsonObject parseJsonObject(const QByteArray &text, KPallexError *error);

// Numbers are doubles converted to qint64 by truncation toward zero, clamped to its range.
void readJsonInt64(const QJsonObject &object, const QString &key, qint64 *out, KPallexError *error);
void readJsonBool(const QJsonObject &object, const QString &key, bool *out, KPallexError *error);
void readJsonString(const QJsonObject &object, const QString &key, QString *out,
                    KPallexError *error);
void readJsonObject(const QJsonObject &object, const QString &key, QJsonObject *out,
                    KPallexError *error);
// Every element must be an object (a number); the first other one is error 7 with the array's
// key, and nothing is stored. The list is replaced whole.
void readJsonObjectArray(const QJsonObject &object, const QString &key, QList<QJsonObject> *out,
                         KPallexError *error);
void readJsonInt64Array(const QJsonObject &object, const QString &key, QList<qint64> *out,
                        KPallexError *error);

// Fills node from a JSON value: number, string and bool as such, an object through recurse
// into a fresh map, an array element by element; null leaves the node a Bool holding false.
void jsonValueToValue(const QJsonValue &value, const ValueItem::RecurseFunction &recurse,
                      KPallexValue &node);
