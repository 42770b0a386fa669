#pragma once
// The documents the module exchanges with the service, as abstract readers and writers. Each
// document exists in two encodings, chosen per response by its content type: the protocol mode.
// The resolver works only through these interfaces; the JSON and protobuf forms implement them,
// and the factories below pick the form by mode.
//
// Conventions of every operation: the KPallexError may be null (nothing is reported); a reader
// may overwrite it even on success, so a caller tests it right after the call it checks. A
// failed read returns its default (0, an empty text, an empty list), never a partial list.
//
// Ownership: the factories hand out the top-level models. Child items are new objects too; a
// JSON child holds its own copy of its part of the document and may outlive its parent, a
// protobuf child points into the message of the top-level model that made it and must not be
// used after that model is gone. Models are made, used and dropped on one thread.
#include "KPallexData.h"
#include "KPallexError.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

#include <functional>

class KPallexDataImpl;
class KPallexI18n;
class KPallexValue;
class GroupItem;
class ModuleItem;
class ValueItem;
class I18nItem;

class ProtocolMode
{
public:
    // The protocol modes; no other value is valid.
    enum Mode : int
    {
        Json = 1,
        Protobuf = 2,
    };

    virtual ~ProtocolMode() = default;
    virtual int mode() const = 0;
};

// The probe answer and, beside it, the stored configuration data block.
class VersionResponse : public ProtocolMode
{
public:
    virtual void initVersionResponse(const QByteArray &body, KPallexError *error) = 0;
    virtual void initVersionData(const QByteArray &block, KPallexError *error) = 0;
    virtual qint64 code(KPallexError *error) = 0;
    virtual QString msg(KPallexError *error) = 0;
    virtual qint64 ver(KPallexError *error) = 0;
    // 2 full download, 3 patch download.
    virtual qint64 retType(KPallexError *error) = 0;
    virtual QString url(KPallexError *error) = 0;
    virtual QString diffUrl(KPallexError *error) = 0;
    virtual QString diffPatch(KPallexError *error) = 0;
    virtual QString md5(KPallexError *error) = 0;
    virtual QString contentMd5(KPallexError *error) = 0;
    virtual QByteArray contentData(KPallexError *error) = 0;
    virtual qint64 diffVer(KPallexError *error) = 0;
    // Builds the module tree of the content under root: only modules marked is_filtered that
    // ids does not name are left out. Nothing happens without a root or an error record.
    virtual void resolveContent(const QList<qint64> &ids, KPallexDataImpl *root,
                                KPallexError *error);
    // Fills target from the document's inline translation items.
    virtual void resolveI18n(KPallexI18n *target, KPallexError *error) = 0;
    virtual QList<QSharedPointer<GroupItem>> groups(KPallexError *error) = 0;
    virtual QList<QSharedPointer<I18nItem>> i18nItems(KPallexError *error) = 0;
    virtual QString i18nUrl(KPallexError *error) = 0;
    virtual QString i18nDiffUrl(KPallexError *error) = 0;
    virtual qint64 i18nVer(KPallexError *error) = 0;
    virtual QString i18nMd5(KPallexError *error) = 0;
};

// The body of the ids request.
class IdsRequest : public ProtocolMode
{
public:
    // Stores every filter, its value converted to text; a later value of a name wins.
    virtual void setFilters(const QVariantMap &filters) = 0;
    // The body in the model's encoding.
    virtual QByteArray data() = 0;
};

// The answer of the ids request.
class IdsResponse : public ProtocolMode
{
public:
    virtual void init(const QByteArray &body, KPallexError *error) = 0;
    virtual qint64 ver(KPallexError *error) = 0;
    // The matching data ids in document order, duplicates kept.
    virtual QList<qint64> ids(KPallexError *error) = 0;
    virtual qint64 code(KPallexError *error) = 0;
    virtual QString msg(KPallexError *error) = 0;
};

// One module group. Every operation writes through its out pointer (null: nothing is written);
// the list operations append.
class GroupItem : public ProtocolMode
{
public:
    virtual void mgId(qint64 *out, KPallexError *error) = 0;
    virtual void mgName(QString *out, KPallexError *error) = 0;
    virtual void subGroups(QList<QSharedPointer<GroupItem>> *out, KPallexError *error) = 0;
    virtual void modules(QList<QSharedPointer<ModuleItem>> *out, KPallexError *error) = 0;
    virtual void mgValue(QSharedPointer<ValueItem> *out, KPallexError *error) = 0;
};

// One module of a group; same conventions.
class ModuleItem : public ProtocolMode
{
public:
    virtual void id(qint64 *out, KPallexError *error) = 0;
    virtual void name(QString *out, KPallexError *error) = 0;
    virtual void effectiveTime(qint64 *out, KPallexError *error) = 0;
    virtual void expireTime(qint64 *out, KPallexError *error) = 0;
    virtual void value(QSharedPointer<ValueItem> *out, KPallexError *error) = 0;
    virtual void isFiltered(bool *out, KPallexError *error) = 0;
};

// A JSON-like value object (a JSON object or a google.protobuf.Struct).
class ValueItem : public ProtocolMode
{
public:
    using InsertFunction =
        std::function<void(const QSharedPointer<KPallexValue> &, const QString &)>;
    using RecurseFunction = std::function<void(const ValueItem &, KPallexValueMap *)>;

    // For every member: a new value node, filled from the member's value, handed to insert with
    // the member's name. An object member is filled by recurse over a temporary item of the inner
    // object and a fresh map, which becomes the node's members. Both callbacks must be set.
    virtual void resolve(const InsertFunction &insert, const RecurseFunction &recurse) const = 0;
};

// One translation item inside the configuration (protobuf only).
class I18nItem : public ProtocolMode
{
public:
    virtual void placeholder(QString *out, KPallexError *error) = 0;
    // Language code to text; entries are inserted or overwritten.
    virtual void translations(QVariantMap *out, KPallexError *error) = 0;
};

// A downloaded language pack (protobuf only).
class I18nData : public ProtocolMode
{
public:
    virtual void init(const QByteArray &body, KPallexError *error) = 0;
    // Key to text; entries are inserted or overwritten.
    virtual void translations(QVariantMap *out, KPallexError *error) = 0;
};

// The language probe answer (protobuf only).
class LangVersionResponse : public ProtocolMode
{
public:
    virtual void initLangVersionResponse(const QByteArray &body, KPallexError *error) = 0;
    virtual QString i18nUrl(KPallexError *error) = 0;
    virtual QString i18nDiffUrl(KPallexError *error) = 0;
    virtual qint64 i18nVer(KPallexError *error) = 0;
    virtual QString i18nMd5(KPallexError *error) = 0;
};

// A new, empty model for the mode, or null for a mode that is neither JSON nor protobuf.
QSharedPointer<VersionResponse> createVersionResponse(int mode);
QSharedPointer<IdsRequest> createIdsRequest(int mode);
QSharedPointer<IdsResponse> createIdsResponse(int mode);
// The language probe and language packs exist only in protobuf form, whatever the mode of the
// configuration data; createI18nData takes the caller's mode and does not look at it.
QSharedPointer<LangVersionResponse> createLangVersionResponse();
QSharedPointer<I18nData> createI18nData(int mode);
