// The parser of pushed messages: its checks in order, their codes and texts, and which ids it
// records. The served projects are those of the registry (60 and 128 without a cloud value).
#include "QtPrinters.h"
#include "engine/KPallexMessageGenerator.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <optional>

namespace {

using Code = MessageError::Code;
using Category = PushMessage::Category;

const KPallexMessageHeaders kCommand{{"action", "orrery_cmd"}};

QByteArray forcedUpdate(const QByteArray &id, const QByteArray &pid, const QByteArray &ver)
{
    return R"({"op":2,"id":)" + id + R"(,"data":{"pid":)" + pid + R"(,"ver":)" + ver + "}}";
}

struct Case
{
    const char *name;
    KPallexMessageHeaders headers;
    QByteArray body;
    bool accepted;
    Code code;
    QString text;
    Category category;
    qint64 projectId;
    // A message id the generator accepted before this message came.
    std::optional<qint64> acceptedBefore;
    // The case's own id, and whether the generator records it.
    std::optional<qint64> id;
    bool idRecorded;
};

const Case kCases[] = {
    {"empty body", kCommand, "", false, Code::MsgBodyCorrupted, "empty body", Category::Unknow, 0},
    {"empty body without headers",
     {},
     "",
     false,
     Code::MsgBodyCorrupted,
     "empty body",
     Category::Unknow,
     0},
    {"header name differs in case",
     {{"Action", "orrery_cmd"}},
     forcedUpdate("1", "60", "3"),
     false,
     Code::MsgFieldNotFound,
     "action not found",
     Category::Unknow,
     0},
    {"other action",
     {{"action", "other_cmd"}},
     forcedUpdate("1", "60", "3"),
     false,
     Code::MsgValueInvalid,
     "invalid action other_cmd",
     Category::Unknow,
     0},
    {"not json", kCommand, "{not json", false, Code::MsgBodyCorrupted, "json error",
     Category::Unknow, 0},
    {"array body", kCommand, "[]", false, Code::MsgFieldNotFound, "op not found", Category::Unknow,
     0},
    {"no op", kCommand, R"({"id":1})", false, Code::MsgFieldNotFound, "op not found",
     Category::Unknow, 0},
    {"op 1", kCommand, R"({"op":1,"id":1})", false, Code::MsgValueInvalid, "invalid category 1",
     Category::Unknow, 0},
    {"op as text", kCommand, R"({"op":"2","id":1})", false, Code::MsgValueInvalid,
     "invalid category 0", Category::Unknow, 0},
    {"no id", kCommand, R"({"op":2,"data":{"pid":60,"ver":3}})", false, Code::MsgFieldNotFound,
     "msgId not found", Category::ForcedUpdate, 0},
    {"id as text", kCommand, forcedUpdate(R"("abc")", "60", "3"), false, Code::MsgValueInvalid,
     "invalid msgId abc", Category::ForcedUpdate, 0},
    {"fractional id", kCommand, forcedUpdate("1.5", "60", "3"), false, Code::MsgValueInvalid,
     "invalid msgId 1.5", Category::ForcedUpdate, 0},
    {"id beyond 64 bits", kCommand, forcedUpdate("18446744073709551616", "60", "3"), false,
     Code::MsgValueInvalid, "invalid msgId 18446744073709552000", Category::ForcedUpdate, 0},
    {"repeated id with a newer version", kCommand, forcedUpdate("42", "60", "99"), false,
     Code::MsgDuplicated, "duplicate msg 42", Category::ForcedUpdate, 0, 42, 42, true},
    {"no data",
     kCommand,
     R"({"op":2,"id":7})",
     false,
     Code::MsgFieldNotFound,
     "data not found",
     Category::ForcedUpdate,
     0,
     {},
     7,
     false},
    {"data not an object",
     kCommand,
     R"({"op":2,"id":7,"data":5})",
     false,
     Code::MsgFieldNotFound,
     "pid not found",
     Category::ForcedUpdate,
     0,
     {},
     7,
     false},
    {"no pid",
     kCommand,
     R"({"op":2,"id":7,"data":{"ver":3}})",
     false,
     Code::MsgFieldNotFound,
     "pid not found",
     Category::ForcedUpdate,
     0,
     {},
     7,
     false},
    {"project not served",
     kCommand,
     forcedUpdate("7", "7", "3"),
     false,
     Code::MsgValueInvalid,
     "invalid projectId 7",
     Category::ForcedUpdate,
     7,
     {},
     7,
     false},
    {"project 0",
     kCommand,
     forcedUpdate("7", "0", "3"),
     false,
     Code::MsgValueInvalid,
     "invalid projectId 0",
     Category::ForcedUpdate,
     0,
     {},
     7,
     false},
    {"no ver",
     kCommand,
     R"({"op":2,"id":7,"data":{"pid":60}})",
     false,
     Code::MsgFieldNotFound,
     "ver not found",
     Category::ForcedUpdate,
     60,
     {},
     7,
     false},
    {"ver 0",
     kCommand,
     forcedUpdate("7", "60", "0"),
     false,
     Code::MsgValueInvalid,
     "invalid config version 0",
     Category::ForcedUpdate,
     60,
     {},
     7,
     false},
    {"negative ver",
     kCommand,
     forcedUpdate("7", "128", "-4"),
     false,
     Code::MsgValueInvalid,
     "invalid config version -4",
     Category::ForcedUpdate,
     128,
     {},
     7,
     false},
    {"valid",
     kCommand,
     forcedUpdate("7", "60", "3"),
     true,
     Code::NoError,
     "",
     Category::ForcedUpdate,
     60,
     {},
     7,
     true},
    {"64-bit id, project and version", kCommand, forcedUpdate("4294967297", "128", "9000000000"),
     true, Code::NoError, "", Category::ForcedUpdate, 128, 1, 4294967297LL, true},
    {"other members ignored",
     {{"action", "orrery_cmd"}, {"extra", "x"}},
     R"({"op":2,"id":8,"note":"x","data":{"pid":60,"ver":3,"more":[1]}})",
     true,
     Code::NoError,
     "",
     Category::ForcedUpdate,
     60,
     {},
     8,
     true},
};

TEST(KPallexMessageGenerator, ChecksEachMessageInOrder)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        KPallexMessageGenerator generator;
        if (c.acceptedBefore) {
            MessageError before;
            const QByteArray id = QByteArray::number(*c.acceptedBefore);
            ASSERT_TRUE(generator.generate({kCommand, forcedUpdate(id, "60", "1")}, &before));
        }

        MessageError error;
        const QSharedPointer<PushMessage> message = generator.generate({c.headers, c.body}, &error);
        EXPECT_EQ(!message.isNull(), c.accepted);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.text(), c.text);
        EXPECT_EQ(error.category(), c.category);
        EXPECT_EQ(error.projectId(), c.projectId);
        if (message) {
            const auto *update = qobject_cast<const ForcedUpdateMessage *>(message.data());
            ASSERT_NE(update, nullptr);
            EXPECT_EQ(update->category(), Category::ForcedUpdate);
            EXPECT_EQ(update->projectId(), c.projectId);
            EXPECT_EQ(update->configVersion(),
                      QJsonDocument::fromJson(c.body)["data"]["ver"].toVariant().toLongLong());
        }
        if (c.id) {
            MessageError again;
            generator.generate({kCommand, forcedUpdate(QByteArray::number(*c.id), "60", "5")},
                               &again);
            EXPECT_EQ(again.code() == Code::MsgDuplicated, c.idRecorded);
        }
    }
}

TEST(KPallexMessageGenerator, NamesEnumerationsByTheirKeys)
{
    EXPECT_EQ(PushMessage::categoryName(Category::Unknow), "Unknow");
    EXPECT_EQ(PushMessage::categoryName(Category::ForcedUpdate), "ForcedUpdate");
    EXPECT_EQ(MessageError::codeName(Code::NoError), "NoError");
    EXPECT_EQ(MessageError::codeName(Code::MsgFieldNotFound), "MsgFieldNotFound");
    EXPECT_EQ(MessageError::codeName(Code::MsgDuplicated), "MsgDuplicated");
    EXPECT_EQ(QMetaType::type("PushMessage::Category"), qMetaTypeId<PushMessage::Category>());
    EXPECT_EQ(QMetaType::type("MessageError::Code"), qMetaTypeId<MessageError::Code>());
}

TEST(KPallexMessageGenerator, CastsForcedUpdateToBothClasses)
{
    ForcedUpdateMessage message(2, 60, 3);
    QObject *object = &message;
    EXPECT_EQ(qobject_cast<PushMessage *>(object), &message);
    EXPECT_EQ(qobject_cast<ForcedUpdateMessage *>(object), &message);
    EXPECT_STREQ(ForcedUpdateMessage::staticMetaObject.superClass()->className(), "PushMessage");
}

} // namespace
