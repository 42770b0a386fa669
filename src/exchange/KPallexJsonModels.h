#pragma once
// The JSON form of the protocol models, for answers whose content type is not protobuf and for
// stored data of mode 1. Every class holds Qt JSON objects by value (implicitly shared); a child
// item keeps its own copy of its part of the document, so it outlives the model that made it.
// There is no JSON form of the language probe, language packs or inline translation items.
#include "KPallexProtocolModels.h"

#include <QJsonObject>

class JsonVersionResponse final : public VersionResponse
{
public:
    int mode() const override { return Json; }
    // Parses the answer and keeps its "data" member, which holds every field the readers ask
    // for (the probe answer keeps its code and message inside "data" too).
    void initVersionResponse(const QByteArray &body, KPallexError *error) override;
    void initVersionData(const QByteArray &block, KPallexError *error) override;
    qint64 code(KPallexError *error) override;
    QString msg(KPallexError *error) override;
    qint64 ver(KPallexError *error) override;
    qint64 retType(KPallexError *error) override;
    QString url(KPallexError *error) override;
    QString diffUrl(KPallexError *error) override;
    QString diffPatch(KPallexError *error) override;
    QString md5(KPallexError *error) override;
    // The MD5 of contentData, as 32 lowercase hex digits.
    QString contentMd5(KPallexError *error) override;
    // The compact JSON text of the "content" array.
    QByteArray contentData(KPallexError *error) override;
    qint64 diffVer(KPallexError *error) override;
    void resolveI18n(KPallexI18n *target, KPallexError *error) override;
    // The groups of the stored block's "content" when it has one, else of the answer's.
    QList<QSharedPointer<GroupItem>> groups(KPallexError *error) override;
    QList<QSharedPointer<I18nItem>> i18nItems(KPallexError *error) override;
    QString i18nUrl(KPallexError *error) override;
    QString i18nDiffUrl(KPallexError *error) override;
    qint64 i18nVer(KPallexError *error) override;
    QString i18nMd5(KPallexError *error) override;

private:
    qint64 int64Member(const QString &key, KPallexError *error) const;
    QString stringMember(const QString &key, KPallexError *error) const;
    const QJsonObject &contentHolder() const;

    QJsonObject m_response;
    QJsonObject m_data;
};

class JsonIdsRequest final : public IdsRequest
{
public:
    int mode() const override { return Json; }
    void setFilters(const QVariantMap &filters) override;
    // {"filters":{...}} in compact form, keys ascending; {} before setFilters.
    QByteArray data() override;

private:
    QJsonObject m_object;
};

// The ids answer is flat: code, msg, ids and ver side by side.
class JsonIdsResponse final : public IdsResponse
{
public:
    int mode() const override { return Json; }
    void init(const QByteArray &body, KPallexError *error) override;
    qint64 ver(KPallexError *error) override;
    // Ids pass through a double: above 2^53 they lose their last bits.
    QList<qint64> ids(KPallexError *error) override;
    qint64 code(KPallexError *error) override;
    QString msg(KPallexError *error) override;

private:
    QJsonObject m_object;
};

class JsonGroupItem final : public GroupItem
{
public:
    explicit JsonGroupItem(const QJsonObject &object) : m_object(object) {}
    int mode() const override { return Json; }
    void mgId(qint64 *out, KPallexError *error) override;
    void mgName(QString *out, KPallexError *error) override;
    void subGroups(QList<QSharedPointer<GroupItem>> *out, KPallexError *error) override;
    void modules(QList<QSharedPointer<ModuleItem>> *out, KPallexError *error) override;
    // Over an empty object when "mg_value" is missing or not an object (and reported).
    void mgValue(QSharedPointer<ValueItem> *out, KPallexError *error) override;

private:
    QJsonObject m_object;
};

class JsonModuleItem final : public ModuleItem
{
public:
    explicit JsonModuleItem(const QJsonObject &object) : m_object(object) {}
    int mode() const override { return Json; }
    void id(qint64 *out, KPallexError *error) override;
    void name(QString *out, KPallexError *error) override;
    void effectiveTime(qint64 *out, KPallexError *error) override;
    void expireTime(qint64 *out, KPallexError *error) override;
    // Over an empty object when "value" is missing or not an object (and reported).
    void value(QSharedPointer<ValueItem> *out, KPallexError *error) override;
    void isFiltered(bool *out, KPallexError *error) override;

private:
    QJsonObject m_object;
};

class JsonValueItem final : public ValueItem
{
public:
    explicit JsonValueItem(const QJsonObject &object) : m_object(object) {}
    int mode() const override { return Json; }
    // Members in ascending name order; a JSON null arrives as a Bool node holding false.
    void resolve(const InsertFunction &insert, const RecurseFunction &recurse) const override;

private:
    QJsonObject m_object;
};
