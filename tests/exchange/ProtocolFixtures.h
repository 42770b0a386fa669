#pragma once
// Documents of the service protocol for the exchange tests: text-format fixtures encoded by
// Debian's protoc, and small descriptions of probe answers, ids answers and configuration
// documents that are written in either protocol mode.
#include "KPallexI18n.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace exchangetest {

// protoc --encode=clientv3.<message> over tests/exchange/data/<fixture>.txtpb.
QByteArray encodeFixture(const QString &message, const QString &fixture);
// protoc --decode=clientv3.<message>: the text form of bytes.
QByteArray decodeMessage(const QString &message, const QByteArray &bytes);

const char *modeName(int mode);

// A probe answer; absent members are left out of a JSON document and at their default in a
// protobuf one.
struct ProbeAnswer
{
    std::optional<qint64> code = 0;
    std::optional<QString> msg;
    std::optional<qint64> ver = 5;
    std::optional<qint64> retType = 2;
    std::optional<QString> md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    std::optional<QString> url = QStringLiteral("https://cdn/full");
    std::optional<QString> diffUrl;
    std::optional<qint64> diffVer;
    std::optional<qint64> i18nVer;
    std::optional<QString> i18nUrl;
    std::optional<QString> i18nDiffUrl;
    std::optional<QString> i18nMd5;
};
QByteArray encodeProbe(int mode, const ProbeAnswer &answer);

struct IdsAnswer
{
    std::optional<qint64> code = 0;
    std::optional<QString> msg;
    std::optional<qint64> ver = 42;
    std::optional<QList<qint64>> ids = QList<qint64>{};
};
QByteArray encodeIds(int mode, const IdsAnswer &answer);

struct ModuleEntry
{
    qint64 id = 0;
    QString name;
    qint64 start = 0;
    qint64 end = 0;
    bool filtered = false;
    QJsonObject value; // left out when empty
};

struct GroupEntry
{
    qint64 id = 0;
    QString name;
    QList<GroupEntry> sub;      // left out when empty
    QList<ModuleEntry> modules; // left out when empty
    QJsonObject value;          // left out when empty
};

struct I18nEntry
{
    QString placeholder;
    QMap<QString, QString> texts;
};

// A stored configuration block ({"content": [...]} in JSON, GetVersionData in protobuf). The
// translation items exist only in protobuf form.
QByteArray encodeDocument(int mode, const QList<GroupEntry> &groups,
                          const QList<I18nEntry> &i18n = {});
QByteArray encodeLanguagePack(const QMap<QString, QString> &texts);

// Records what the resolver hands a translations object.
class RecordingI18n : public KPallexI18n
{
public:
    bool hasData() override { return !inserted.isEmpty() || !flat.isEmpty(); }
    void insert(const QString &key, const QVariantMap &texts) override { inserted[key] = texts; }
    void setTranslations(const QVariantMap &texts) override { flat = texts; }
    QVariantMap translations(const QString &key) override { return inserted.value(key); }
    QString text(const QString &key, const QString &fallback) override
    {
        return flat.value(key, fallback).toString();
    }

    QMap<QString, QVariantMap> inserted;
    QVariantMap flat;
};

} // namespace exchangetest
