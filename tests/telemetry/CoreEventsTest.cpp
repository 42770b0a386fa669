// A pushed message the core refuses is reported with the names of its category and code; a
// repeat of a message already taken is not a refusal.
#include "TelemetryLines.h"
#include "engine/KPallexCore.h"
#include "engine/RawMessage.h"

#include <gtest/gtest.h>

using namespace kpallex::test;

namespace {

const KPallexMessageHeaders kCommand{{"action", "orrery_cmd"}};

TEST(KPallexCoreEvents, ARefusedMessageIsReportedWithTheNamesOfItsCategoryAndCode)
{
    writeTelemetryHostConfig();
    KPallexCore core({}, {}, 600);
    core.onMessageReceived(RawMessage{kCommand, QByteArrayLiteral("[]")});

    const QList<QJsonObject> events = readTelemetryEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value("name").toString(), "kpallex_msgerror");
    const QJsonObject fields = events[0].value("fields").toObject();
    EXPECT_EQ(fields.value("category").toString(), "Unknow");
    EXPECT_EQ(fields.value("error_code").toString(), "MsgFieldNotFound");
    EXPECT_EQ(fields.value("error_decription").toString(), "op not found");
}

TEST(KPallexCoreEvents, EveryRefusedMessageOfAListIsReported)
{
    writeTelemetryHostConfig();
    KPallexCore core({}, {}, 600);
    core.onMessageListReceived({{kCommand, QByteArrayLiteral("[]")},
                                {{{"action", "other_cmd"}}, QByteArrayLiteral("{}")}});
    EXPECT_EQ(namesOf(readTelemetryEvents()),
              QStringList({"kpallex_msgerror", "kpallex_msgerror"}));
}

} // namespace
