// The sink is an entry of the host library; it is used only once the host has loaded that
// library itself, and it gets every field of an event as it was built.
#include "TelemetryLines.h"
#include "TestEnvironment.h"
#include "telemetry/KPallexTlmSink.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>

using namespace kpallex::test;

// The test process itself runs on the host's libraries; a helper without them shows the sink
// appear only when the host loads its library.
TEST(KPallexTlmSink, PostsNothingAndLoadsNothingUntilTheHostLoadsItsLibrary)
{
    writeTelemetryHostConfig();
    QByteArray output;
    const int exitCode = runProcess(QStringLiteral(KPALLEX_TLM_SINK_HELPER),
                                    {hostDir() + QStringLiteral("/libvodizod.so")}, &output);
    EXPECT_EQ(output.trimmed().toStdString(), "ok");
    EXPECT_EQ(exitCode, 0);
    const QList<QJsonObject> events = readTelemetryEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value("name").toString(), "kpallex_after_load");
}

TEST(KPallexTlmSink, FindsNoSinkWithoutTheLibraryInTheFrameworksFolder)
{
    writeTelemetryHostConfig({QStringLiteral("dirs/frameworks=") + makeDir("empty")});
    KPallexTlmSink sink;
    EXPECT_EQ(sink.resolvePostGeneralEvent(), nullptr);
}

TEST(KPallexTlmSink, HandsOverEveryFieldNameValueAndTheSampleBase)
{
    writeTelemetryHostConfig();
    const TlmFields fields{{QStringLiteral("path"), QStringLiteral("#probe_result_type")},
                           {QStringLiteral("lang_region"), QStringLiteral("zh_CN 中文")},
                           {QStringLiteral("empty"), QString()}};
    postTlmEvent(QStringLiteral("kpallex_event"), fields, 1000);
    postTlmEvent(QStringLiteral("kpallex_no_fields"), {}, 1);

    const QList<QJsonObject> events = readTelemetryEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].value("name").toString(), "kpallex_event");
    EXPECT_EQ(events[0].value("sampleBase").toInt(), 1000);
    const QJsonObject written = events[0].value("fields").toObject();
    EXPECT_EQ(written.size(), fields.size());
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        EXPECT_EQ(written.value(it.key()).toString(), it.value()) << it.key().toStdString();
    EXPECT_TRUE(events[1].value("fields").toObject().isEmpty());
    EXPECT_EQ(events[1].value("sampleBase").toInt(), 1);
}
