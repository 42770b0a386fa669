#pragma once
// The protobuf form of the protocol models, on the generated clientv3 messages: answers whose
// content type is "application/x-protobuf", stored data of mode 2, and always the language probe
// and language packs. A failed parse is error 13 with an empty text; absent fields read as their
// defaults and are never reported. The top-level models own their messages; every item points
// into them (or at a default instance) and is valid only while its top-level model lives.
#include "KPallexProtocolModels.h"

#include "base.pb.h"
#include "ids.pb.h"
#include "version.pb.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/struct.pb.h>

class ProtobufVersionResponse final : public VersionResponse
{
public:
    ProtobufVersionResponse();
    int mode() const override { return Protobuf; }
    void initVersionResponse(const QByteArray &body, KPallexError *error) override;
    void initVersionData(const QByteArray &block, KPallexError *error) override;
    // code and msg sit beside the answer's data; every other single value inside it.
    qint64 code(KPallexError *error) override;
    QString msg(KPallexError *error) override;
    qint64 ver(KPallexError *error) override;
    qint64 retType(KPallexError *error) override;
    QString url(KPallexError *error) override;
    QString diffUrl(KPallexError *error) override;
    QString diffPatch(KPallexError *error) override;
    QString md5(KPallexError *error) override;
    // MD5 of the compact JSON print of the stored block (proto field names, defaults printed);
    // empty when neither message has content.
    QString contentMd5(KPallexError *error) override;
    // The answer's data serialised; empty when the answer has none.
    QByteArray contentData(KPallexError *error) override;
    qint64 diffVer(KPallexError *error) override;
    void resolveI18n(KPallexI18n *target, KPallexError *error) override;
    // The stored block's lists when they are not empty, else the answer's.
    QList<QSharedPointer<GroupItem>> groups(KPallexError *error) override;
    QList<QSharedPointer<I18nItem>> i18nItems(KPallexError *error) override;
    QString i18nUrl(KPallexError *error) override;
    QString i18nDiffUrl(KPallexError *error) override;
    qint64 i18nVer(KPallexError *error) override;
    QString i18nMd5(KPallexError *error) override;

private:
    const clientv3::GetVersionData &answerData() const { return m_response.data(); }
    const google::protobuf::RepeatedPtrField<clientv3::ModuleGroupItem> &content() const;

    // A configuration document parses into a great many small objects: they live on the
    // model's arena and go at once with it.
    google::protobuf::Arena m_arena;
    clientv3::GetVersionResponse &m_response;
    clientv3::GetVersionData &m_data;
};

class ProtobufIdsRequest final : public IdsRequest
{
public:
    int mode() const override { return Protobuf; }
    void setFilters(const QVariantMap &filters) override;
    // The map entries are in the runtime's order on the wire, not sorted.
    QByteArray data() override;

private:
    clientv3::GetIDSRequest m_request;
};

// The readers write NoError first; ids and ver sit inside the answer's data.
class ProtobufIdsResponse final : public IdsResponse
{
public:
    int mode() const override { return Protobuf; }
    void init(const QByteArray &body, KPallexError *error) override;
    qint64 ver(KPallexError *error) override;
    QList<qint64> ids(KPallexError *error) override;
    qint64 code(KPallexError *error) override;
    QString msg(KPallexError *error) override;

private:
    clientv3::GetIDSResponse m_response;
};

class ProtobufLangVersionResponse final : public LangVersionResponse
{
public:
    int mode() const override { return Protobuf; }
    void initLangVersionResponse(const QByteArray &body, KPallexError *error) override;
    QString i18nUrl(KPallexError *error) override;
    QString i18nDiffUrl(KPallexError *error) override;
    qint64 i18nVer(KPallexError *error) override;
    QString i18nMd5(KPallexError *error) override;

private:
    clientv3::GetI18nPackage m_package;
};

class ProtobufI18nData final : public I18nData
{
public:
    int mode() const override { return Protobuf; }
    void init(const QByteArray &body, KPallexError *error) override;
    void translations(QVariantMap *out, KPallexError *error) override;

private:
    clientv3::GetI18nData m_data;
};

// The item accessors store into their out pointer and write NoError; none reports an error.
class ProtobufGroupItem final : public GroupItem
{
public:
    explicit ProtobufGroupItem(const clientv3::ModuleGroupItem *item) : m_item(item) {}
    int mode() const override { return Protobuf; }
    void mgId(qint64 *out, KPallexError *error) override;
    void mgName(QString *out, KPallexError *error) override;
    void subGroups(QList<QSharedPointer<GroupItem>> *out, KPallexError *error) override;
    void modules(QList<QSharedPointer<ModuleItem>> *out, KPallexError *error) override;
    void mgValue(QSharedPointer<ValueItem> *out, KPallexError *error) override;

private:
    const clientv3::ModuleGroupItem *m_item;
};

class ProtobufModuleItem final : public ModuleItem
{
public:
    explicit ProtobufModuleItem(const clientv3::ModuleItem *item) : m_item(item) {}
    int mode() const override { return Protobuf; }
    void id(qint64 *out, KPallexError *error) override;
    void name(QString *out, KPallexError *error) override;
    void effectiveTime(qint64 *out, KPallexError *error) override;
    void expireTime(qint64 *out, KPallexError *error) override;
    void value(QSharedPointer<ValueItem> *out, KPallexError *error) override;
    void isFiltered(bool *out, KPallexError *error) override;

private:
    const clientv3::ModuleItem *m_item;
};

class ProtobufValueItem final : public ValueItem
{
public:
    explicit ProtobufValueItem(const google::protobuf::Struct *value) : m_struct(value) {}
    int mode() const override { return Protobuf; }
    // Members in the runtime's map order; null values arrive as Bool nodes holding false.
    void resolve(const InsertFunction &insert, const RecurseFunction &recurse) const override;

private:
    const google::protobuf::Struct *m_struct;
};

class ProtobufI18nItem final : public I18nItem
{
public:
    explicit ProtobufI18nItem(const clientv3::I18nItem *item) : m_item(item) {}
    int mode() const override { return Protobuf; }
    void placeholder(QString *out, KPallexError *error) override;
    void translations(QVariantMap *out, KPallexError *error) override;

private:
    const clientv3::I18nItem *m_item;
};

// Fills node from a google.protobuf.Value by the kind that is set: number, string and bool as
// such, a struct through recurse into a fresh map, a list element by element; null or no kind
// leaves the node a Bool holding false.
void protoValueToValue(const google::protobuf::Value &value,
                       const ValueItem::RecurseFunction &recurse, KPallexValue &node);
