/*
 * Turns plain test entries into the bytes a server would send, so that one expectation can be
 * checked against both encodings. The encoders taking a mode write JSON for 1 and protobuf through
 * the generated classes for any other value. Optional fields left unset vanish from JSON but
 * become 0 or empty text in protobuf, and JSON numbers pass through double. Fixtures take a
 * separate path: a text file from the source tree goes through the protoc program, which gives
 * bytes that do not depend on the generated classes.
 */
#include "ProtocolFixtures.h"

#include "TestEnvironment.h"

#include "base.pb.h"
#include "ids.pb.h"
#include "version.pb.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

namespace exchangetest {

namespace {

// The first include path lets the project's files be named and import each other, the second
// supplies protobuf's own definitions. Passing all three files lets protoc find a message by name,
// whichever of them declares it.
QStringList protocArguments()
{
    const QString protoDir = kpallex::test::sourceDir() + QStringLiteral("/src/exchange/proto");
    return {QStringLiteral("-I") + protoDir, QStringLiteral("-I/usr/include"),
            protoDir + QStringLiteral("/base.proto"), protoDir + QStringLiteral("/ids.proto"),
            protoDir + QStringLiteral("/version.proto")};
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Goes through JSON text because the JSON form of a Struct is simply an object, which saves a
// hand-written conversion for each kind of value. A failed conversion is recorded as a test
// failure, and the function still returns.
void toStruct(const QJsonObject &object, google::protobuf::Struct *out)
{
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const auto status = google::protobuf::util::JsonStringToMessage(json.toStdString(), out);
    EXPECT_TRUE(status.ok()) << json.constData();
}

// Numbers become doubles, so ids and times are exact only up to 2^53. An empty value is left out
// altogether, giving a module without the key and not one with an empty object.
QJsonObject toJson(const ModuleEntry &module)
{
    QJsonObject object{{"id", double(module.id)},
                       {"name", module.name},
                       {"effective_time", double(module.start)},
                       {"expire_time", double(module.end)},
                       {"is_filtered", module.filtered}};
    if (!module.value.isEmpty())
        object.insert("value", module.value);
    return object;
}

// Calls itself for the sub-groups, so the nesting can have any depth. Empty lists are left out, so
// a group without modules has no "modules" key.
QJsonObject toJson(const GroupEntry &group)
{
    QJsonObject object{{"mg_id", double(group.id)}, {"mg_name", group.name}};
    QJsonArray sub, modules;
    for (const GroupEntry &child : group.sub)
        sub.append(toJson(child));
    for (const ModuleEntry &module : group.modules)
        modules.append(toJson(module));
    if (!sub.isEmpty())
        object.insert("sub", sub);
    if (!modules.isEmpty())
        object.insert("modules", modules);
    if (!group.value.isEmpty())
        object.insert("mg_value", group.value);
    return object;
}

// Mirrors the JSON version: add_sub and add_modules return messages that the parent owns, which
// are then filled in place.
void toProto(const GroupEntry &group, clientv3::ModuleGroupItem *out)
{
    out->set_mg_id(group.id);
    out->set_mg_name(utf8(group.name));
    for (const GroupEntry &child : group.sub)
        toProto(child, out->add_sub());
    for (const ModuleEntry &module : group.modules) {
        clientv3::ModuleItem *item = out->add_modules();
        item->set_id(module.id);
        item->set_name(utf8(module.name));
        item->set_effective_time(module.start);
        item->set_expire_time(module.end);
        item->set_is_filtered(module.filtered);
        // The check has to come before mutable_value, since that call alone would make the value
        // present as an empty Struct.
        if (!module.value.isEmpty())
            toStruct(module.value, item->mutable_value());
    }
    if (!group.value.isEmpty())
        toStruct(group.value, out->mutable_mg_value());
}

// An unset optional writes no key, while one holding 0 writes the key with 0, so tests can tell a
// missing field from a zero one. The branch is taken at compile time because a QString cannot be
// converted to double.
template <typename T>
void putJson(QJsonObject &object, const char *key, const std::optional<T> &value)
{
    if (!value)
        return;
    if constexpr (std::is_same_v<T, QString>)
        object.insert(key, *value);
    else
        object.insert(key, double(*value));
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// The message name comes without its package: "GetVersionData" becomes
// --encode=clientv3.GetVersionData. The fixture's text goes to protoc on standard input. The
// checks are EXPECT because a fatal assertion needs a function returning void, so after a failure
// the caller goes on with whatever bytes came out.
QByteArray encodeFixture(const QString &message, const QString &fixture)
{
    QFile file(kpallex::test::sourceDir() + QStringLiteral("/tests/exchange/data/") + fixture +
               QStringLiteral(".txtpb"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fixture.toStdString();
    QByteArray encoded;
    const int rc = kpallex::test::runProcess(
        QStringLiteral("protoc"),
        QStringList{QStringLiteral("--encode=clientv3.") + message} + protocArguments(), &encoded,
        60000, file.readAll());
    EXPECT_EQ(rc, 0) << "protoc --encode " << message.toStdString();
    return encoded;
}

// The reverse direction: protoc prints the message in text format, so a test can compare what
// another reader sees in the bytes.
QByteArray decodeMessage(const QString &message, const QByteArray &bytes)
{
    QByteArray decoded;
    const int rc = kpallex::test::runProcess(
        QStringLiteral("protoc"),
        QStringList{QStringLiteral("--decode=clientv3.") + message} + protocArguments(), &decoded,
        60000, bytes);
    EXPECT_EQ(rc, 0) << "protoc --decode " << message.toStdString();
    return decoded;
}

const char *modeName(int mode)
{
    return mode == 1 ? "JSON" : mode == 2 ? "protobuf" : "unknown";
}

QByteArray encodeProbe(int mode, const ProbeAnswer &a)
{
    if (mode == 1) {
        // In JSON the code and msg sit inside "data" next to the version fields; in protobuf they
        // belong to the outer message and only the rest goes into data.
        QJsonObject data;
        putJson(data, "code", a.code);
        putJson(data, "msg", a.msg);
        putJson(data, "ver", a.ver);
        putJson(data, "ret_type", a.retType);
        putJson(data, "md5", a.md5);
        putJson(data, "url", a.url);
        putJson(data, "diff_url", a.diffUrl);
        putJson(data, "diff_ver", a.diffVer);
        putJson(data, "i18n_ver", a.i18nVer);
        putJson(data, "i18n_url", a.i18nUrl);
        putJson(data, "i18n_diff_url", a.i18nDiffUrl);
        putJson(data, "i18n_md5", a.i18nMd5);
        return compact(QJsonObject{{"data", data}});
    }
    clientv3::GetVersionResponse response;
    response.set_code(a.code.value_or(0));
    response.set_msg(utf8(a.msg.value_or(QString())));
    // Creates the data message even when no field of it is set, so a probe without data has to be
    // built some other way.
    clientv3::GetVersionData *data = response.mutable_data();
    data->set_ver(a.ver.value_or(0));
    data->set_ret_type(a.retType.value_or(0));
    data->set_md5(utf8(a.md5.value_or(QString())));
    data->set_url(utf8(a.url.value_or(QString())));
    data->set_diff_url(utf8(a.diffUrl.value_or(QString())));
    data->set_diff_ver(a.diffVer.value_or(0));
    data->set_i18n_ver(a.i18nVer.value_or(0));
    data->set_i18n_url(utf8(a.i18nUrl.value_or(QString())));
    data->set_i18n_diff_url(utf8(a.i18nDiffUrl.value_or(QString())));
    data->set_i18n_md5(utf8(a.i18nMd5.value_or(QString())));
    return QByteArray::fromStdString(response.SerializeAsString());
}

QByteArray encodeIds(int mode, const IdsAnswer &a)
{
    if (mode == 1) {
        QJsonObject object;
        putJson(object, "code", a.code);
        putJson(object, "msg", a.msg);
        putJson(object, "ver", a.ver);
        // A list that is present but empty still writes "ids": [], unlike an unset one, which
        // writes no key.
        if (a.ids) {
            QJsonArray ids;
            // Ids above 2^53 lose precision here: 9007199254740993 would be written as
            // 9007199254740992. The protobuf branch keeps them exact.
            for (const qint64 id : *a.ids)
                ids.append(double(id));
            object.insert("ids", ids);
        }
        return compact(object);
    }
    clientv3::GetIDSResponse response;
    response.set_code(a.code.value_or(0));
    response.set_msg(utf8(a.msg.value_or(QString())));
    // With neither a version nor ids the answer stays without a data message, since asking for the
    // mutable one would create it.
    if (a.ver || a.ids) {
        response.mutable_data()->set_ver(a.ver.value_or(0));
        for (const qint64 id : a.ids.value_or(QList<qint64>{}))
            response.mutable_data()->add_ids(id);
    }
    return QByteArray::fromStdString(response.SerializeAsString());
}

// The translation items are written in protobuf only; in mode 1 the argument has no effect.
QByteArray encodeDocument(int mode, const QList<GroupEntry> &groups, const QList<I18nEntry> &i18n)
{
    if (mode == 1) {
        QJsonArray content;
        for (const GroupEntry &group : groups)
            content.append(toJson(group));
        return compact(QJsonObject{{"content", content}});
    }
    clientv3::GetVersionData data;
    for (const GroupEntry &group : groups)
        toProto(group, data.add_content());
    for (const I18nEntry &item : i18n) {
        clientv3::I18nItem *out = data.add_i18n();
        out->set_placeholder(utf8(item.placeholder));
        for (auto it = item.texts.cbegin(); it != item.texts.cend(); ++it)
            (*out->mutable_translation())[utf8(it.key())] = utf8(it.value());
    }
    return QByteArray::fromStdString(data.SerializeAsString());
}

// Takes no mode because the language pack models read protobuf whatever the mode. An empty map
// serialises to zero bytes, which looks the same as having no pack, so a test that needs a pack
// must put at least one text in it.
QByteArray encodeLanguagePack(const QMap<QString, QString> &texts)
{
    clientv3::GetI18nData pack;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        (*pack.mutable_translation())[utf8(it.key())] = utf8(it.value());
    return QByteArray::fromStdString(pack.SerializeAsString());
}

} // namespace exchangetest
