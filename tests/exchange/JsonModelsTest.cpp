// The JSON models: the parser, the typed readers and their reports, and the documents built on
// them.
#include "exchange/KPallexJsonModels.h"
#include "exchange/KPallexJsonReaders.h"
#include "exchange/KPallexValue.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

struct Report
{
    qint32 code;
    QString text;
};

// Lists compare as text inside the QVariant results of the reader table.
QVariant joined(const QList<qint64> &list)
{
    QStringList texts;
    for (const qint64 id : list)
        texts << QString::number(id);
    return texts.join(',');
}

void expectReport(const KPallexError &error, const Report &expected)
{
    EXPECT_EQ(error.code(), expected.code);
    EXPECT_EQ(error.text(), expected.text);
}

TEST(JsonReaders, ParseOnlyObjectsAndStopAtTheFirstZeroByte)
{
    const struct
    {
        const char *name;
        QByteArray text;
        qint32 code;
        int members;
    } cases[] = {
        {"object", "{\"a\":1}", KPallexError::NoError, 1},
        {"object, zero byte, garbage", QByteArray("{\"a\":1}\0garbage", 15), KPallexError::NoError,
         1},
        {"array", "[1,2]", KPallexError::JsonNotObject, 0},
        {"empty", "", KPallexError::JsonParseError, 0},
        {"broken", "{\"a\":", KPallexError::JsonParseError, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KPallexError error;
        const QJsonObject object = parseJsonObject(c.text, &error);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(object.size(), c.members);
        if (c.code == KPallexError::JsonParseError) {
            EXPECT_NE(error.detail(), 0);
            EXPECT_FALSE(error.text().isEmpty());
        }
    }
}

TEST(JsonReaders, ReportMissingAndMistypedMembersAndClearOnSuccess)
{
    const QJsonObject object = QJsonDocument::fromJson(
                                   R"({"n":5.9,"neg":-5.9,"s":"5","b":true,"nul":null,
                                       "big":9007199254740993,"huge":1e30,
                                       "ids":[1,2,3],"mixed":[1,"2"],"none":[],
                                       "objs":[{},{"a":1}],"notobjs":[{},2]})")
                                   .object();
    const struct
    {
        const char *name;
        std::function<QVariant(KPallexError *)> read;
        QVariant expected;
        Report report;
    } cases[] = {
        {"number truncates",
         [&](KPallexError *e) {
             qint64 v = -1;
             readJsonInt64(object, "n", &v, e);
             return QVariant(v);
         },
         5,
         {KPallexError::NoError, ""}},
        {"negative truncates toward zero",
         [&](KPallexError *e) {
             qint64 v = 0;
             readJsonInt64(object, "neg", &v, e);
             return QVariant(v);
         },
         -5,
         {KPallexError::NoError, ""}},
        {"text is not a number",
         [&](KPallexError *e) {
             qint64 v = -1;
             readJsonInt64(object, "s", &v, e);
             return QVariant(v);
         },
         -1,
         {KPallexError::JsonTypeMismatch, "s"}},
        {"null is no bool",
         [&](KPallexError *e) {
             bool v = true;
             readJsonBool(object, "nul", &v, e);
             return QVariant(v);
         },
         true,
         {KPallexError::JsonTypeMismatch, "nul"}},
        {"missing member",
         [&](KPallexError *e) {
             QString v = "x";
             readJsonString(object, "absent", &v, e);
             return QVariant(v);
         },
         "x",
         {KPallexError::JsonKeyMissing, "absent"}},
        {"ids above 2^53 pass through a double",
         [&](KPallexError *e) {
             qint64 v = 0;
             readJsonInt64(object, "big", &v, e);
             return QVariant(v);
         },
         qint64(9007199254740992LL),
         {KPallexError::NoError, ""}},
        {"numbers beyond the range clamp",
         [&](KPallexError *e) {
             qint64 v = 0;
             readJsonInt64(object, "huge", &v, e);
             return QVariant(v);
         },
         std::numeric_limits<qint64>::max(),
         {KPallexError::NoError, ""}},
        {"number list",
         [&](KPallexError *e) {
             QList<qint64> v{9};
             readJsonInt64Array(object, "ids", &v, e);
             return joined(v);
         },
         "1,2,3",
         {KPallexError::NoError, ""}},
        {"mixed list stores nothing",
         [&](KPallexError *e) {
             QList<qint64> v{9};
             readJsonInt64Array(object, "mixed", &v, e);
             return joined(v);
         },
         "9",
         {KPallexError::JsonTypeMismatch, "mixed"}},
        {"empty list",
         [&](KPallexError *e) {
             QList<qint64> v{9};
             readJsonInt64Array(object, "none", &v, e);
             return joined(v);
         },
         "",
         {KPallexError::NoError, ""}},
        {"object list",
         [&](KPallexError *e) {
             QList<QJsonObject> v;
             readJsonObjectArray(object, "objs", &v, e);
             return QVariant(v.size());
         },
         2,
         {KPallexError::NoError, ""}},
        {"object list with a number",
         [&](KPallexError *e) {
             QList<QJsonObject> v;
             readJsonObjectArray(object, "notobjs", &v, e);
             return QVariant(v.size());
         },
         0,
         {KPallexError::JsonTypeMismatch, "notobjs"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KPallexError error;
        error.setError(KPallexError::DecryptError, 0, QStringLiteral("earlier"));
        EXPECT_EQ(c.read(&error), c.expected);
        expectReport(error, c.report.code == KPallexError::NoError
                                ? Report{KPallexError::NoError, QString()}
                                : c.report);
        EXPECT_EQ(c.read(nullptr), c.expected);
    }
}

TEST(JsonVersionResponse, ReadsTheProbeAnswersMembersInsideData)
{
    JsonVersionResponse response;
    KPallexError error;
    response.initVersionResponse(
        R"({"data":{"code":0,"msg":"ok","ver":5.9,"ret_type":3,"md5":"m","diff_url":"d",
            "diff_ver":1,"i18n_ver":7,"i18n_url":"l"}})",
        &error);
    ASSERT_FALSE(error.hasError());
    EXPECT_EQ(response.code(&error), 0);
    EXPECT_EQ(response.msg(&error), "ok");
    EXPECT_EQ(response.ver(&error), 5);
    EXPECT_EQ(response.retType(&error), 3);
    EXPECT_EQ(response.diffUrl(&error), "d");
    EXPECT_EQ(response.i18nVer(&error), 7);
    EXPECT_FALSE(error.hasError());
    EXPECT_TRUE(response.url(&error).isNull());
    expectReport(error, {KPallexError::JsonKeyMissing, "url"});
    EXPECT_EQ(response.md5(&error), "m");
    EXPECT_FALSE(error.hasError());
}

TEST(JsonVersionResponse, ReportsAnAnswerWithoutDataOrWithAWrongVersionType)
{
    const struct
    {
        const char *body;
        Report init;
        qint64 ver;
        Report verReport;
    } cases[] = {
        {R"({"code":0})",
         {KPallexError::JsonKeyMissing, "data"},
         0,
         {KPallexError::JsonKeyMissing, "ver"}},
        {R"({"data":[]})",
         {KPallexError::JsonTypeMismatch, "data"},
         0,
         {KPallexError::JsonKeyMissing, "ver"}},
        {R"({"data":{"ver":"5"}})",
         {KPallexError::NoError, ""},
         0,
         {KPallexError::JsonTypeMismatch, "ver"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        JsonVersionResponse response;
        KPallexError error;
        response.initVersionResponse(c.body, &error);
        expectReport(error, c.init);
        EXPECT_EQ(response.ver(&error), c.ver);
        expectReport(error, c.verReport);
    }
}

TEST(JsonVersionResponse, ReadsTheGroupsOfAStoredBlockWithoutAnAnswer)
{
    JsonVersionResponse response;
    KPallexError error;
    response.initVersionData(R"({"content":[{"mg_id":3,"mg_name":"g"},{"mg_id":4}]})", &error);
    const QList<QSharedPointer<GroupItem>> groups = response.groups(&error);
    EXPECT_FALSE(error.hasError());
    ASSERT_EQ(groups.size(), 2);
    qint64 id = 0;
    groups[1]->mgId(&id, &error);
    EXPECT_EQ(id, 4);
    EXPECT_EQ(response.contentData(&error), R"([{"mg_id":3,"mg_name":"g"},{"mg_id":4}])");
    EXPECT_EQ(response.contentMd5(&error).size(), 32);
    EXPECT_TRUE(response.i18nItems(&error).isEmpty());
}

TEST(JsonGroupItem, OutlivesTheResponseThatMadeIt)
{
    QSharedPointer<GroupItem> group;
    {
        JsonVersionResponse response;
        response.initVersionData(R"({"content":[{"mg_id":3,"mg_name":"kept"}]})", nullptr);
        group = response.groups(nullptr).value(0);
    }
    ASSERT_TRUE(group);
    QString name;
    group->mgName(&name, nullptr);
    EXPECT_EQ(name, "kept");
}

TEST(JsonModuleItem, GivesAnEmptyValueItemAndReportsAMissingValue)
{
    JsonModuleItem module(QJsonObject{{"id", 1}});
    QSharedPointer<ValueItem> value;
    KPallexError error;
    module.value(&value, &error);
    expectReport(error, {KPallexError::JsonKeyMissing, "value"});
    ASSERT_TRUE(value);
    int inserts = 0;
    value->resolve([&](const QSharedPointer<KPallexValue> &, const QString &) { ++inserts; },
                   [](const ValueItem &, KPallexValueMap *) {});
    EXPECT_EQ(inserts, 0);
}

TEST(JsonValueItem, ConvertsEveryJsonTypeInAscendingMemberOrder)
{
    const QJsonObject object =
        QJsonDocument::fromJson(R"({"z":"s","b":[1,"x",{"c":true}],"a":null,"o":{"n":2}})")
            .object();
    QStringList order;
    KPallexValueMap members;
    std::function<void(const ValueItem &, KPallexValueMap *)> recurse =
        [&recurse](const ValueItem &inner, KPallexValueMap *map) {
            inner.resolve([map](const QSharedPointer<KPallexValue> &node,
                                const QString &key) { map->insert(key, node); },
                          recurse);
        };
    JsonValueItem(object).resolve(
        [&](const QSharedPointer<KPallexValue> &node, const QString &key) {
            order << key;
            members.insert(key, node);
        },
        recurse);
    EXPECT_EQ(order, (QStringList{"a", "b", "o", "z"}));
    EXPECT_EQ(members["a"]->type(), KPallexValue::Bool);
    EXPECT_FALSE(members["a"]->boolValue());
    const KPallexValueList list = members["b"]->list();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->type(), KPallexValue::Number);
    EXPECT_EQ(list[1]->type(), KPallexValue::String);
    EXPECT_EQ(list[2]->type(), KPallexValue::Object);
    EXPECT_TRUE(list[2]->map()["c"]->boolValue());
    EXPECT_EQ(members["o"]->map()["n"]->number(), 2.0);
    EXPECT_EQ(members["z"]->string(), "s");
}

TEST(JsonIdsRequest, WritesCompactFiltersInKeyOrder)
{
    JsonIdsRequest empty;
    EXPECT_EQ(empty.data(), "{}");
    JsonIdsRequest request;
    request.setFilters({{"b", "2"}, {"a", 1}});
    EXPECT_EQ(request.data(), R"({"filters":{"a":"1","b":"2"}})");
}

TEST(JsonIdsResponse, ReadsAFlatAnswer)
{
    JsonIdsResponse response;
    KPallexError error;
    response.init(R"({"code":0,"msg":"","ver":7,"ids":[3,1,3]})", &error);
    EXPECT_EQ(response.ids(&error), (QList<qint64>{3, 1, 3}));
    EXPECT_EQ(response.ver(&error), 7);
    EXPECT_FALSE(error.hasError());
    response.init(R"({"code":0,"ids":[1,"2"]})", &error);
    EXPECT_TRUE(response.ids(&error).isEmpty());
    expectReport(error, {KPallexError::JsonTypeMismatch, "ids"});
}

} // namespace
