// The main job as a person runs it: the walkthrough against the local service, read the way the
// person reads it, step by step.
#include "TestEnvironment.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

namespace {

// The job's output cut at its step headings ("== 2. ..."), by step number.
QMap<int, QString> stepsOf(const QString &output)
{
    QMap<int, QString> steps;
    int current = 0;
    for (const QString &line : output.split('\n')) {
        if (line.startsWith("== ") && line.size() > 4 && line.at(3).isDigit())
            current = line.mid(3, line.indexOf('.') - 3).toInt();
        else if (current > 0)
            steps[current] += line + '\n';
    }
    return steps;
}

TEST(MainJob, ShowsEachStepOfTheRoadWithItsRequestsEventsAndStatus)
{
    qputenv("KPALLEX_MAIN_JOB_STATE", kpallex::test::makeDir("main-job").toUtf8());
    qputenv("KPALLEX_ORRERY_SERVICE", KPALLEX_ORRERY_SERVICE_PATH);
    QByteArray out;
    const int exitCode = kpallex::test::runProcess(
        "bash", {kpallex::test::sourceDir() + "/scripts/main-job.sh", kpallex::test::hostDir()},
        &out, 60000);
    const QString output = QString::fromUtf8(out);
    ASSERT_EQ(exitCode, 0) << output.toStdString();
    const QMap<int, QString> steps = stepsOf(output);
    ASSERT_EQ(steps.keys(), (QList<int>{1, 2, 3, 4, 5, 6, 7})) << output.toStdString();

    struct Expectation
    {
        int step;
        const char *text;
    };
    const Expectation expectations[] = {
        {1, "project 60: local data read, nothing stored yet"},
        {1, "GET /cdn/60/t/config/1.pb.z 200"},
        {1, "ids for user_id=0: ids [102]"},
        {1, "notify 60/101: {\"size\":2,\"visible\":true}"},
        {1, "status   project 60: version 1, modules 101 102,"},
        {2, "probe from version 1: version 2 offered as a patch"},
        {2, "GET /cdn/60/t/patch/1-2.pb 200"},
        {2, "notify 60/101: {\"size\":3,\"visible\":true}"},
        {2, "status   project 128: version 1, modules 201,"},
        {3, "GET /cdn/60/t/patch/2-3.pb 200"},
        {3, "notify 60/102: {\"text\":\"Tip: Ctrl+Shift+V pastes plain text\"}"},
        {4, "user 4242 signed in"},
        {4, "POST /api/v3/project/60/ids 200  ids for user_id=4242: ids [102,103]"},
        {4, "notify 60/103: {\"text\":\"Welcome back\"}"},
        {4, "modules 101 102 103,"},
        {5, "get 60/103: {\"text\":\"Welcome back\"}"},
        {5, "before this process's first service request"},
        {5, "status   project 60: version 3,"},
        {6, R"(page demo: getData 101: code true, result {"size":3,"visible":true})"},
        {6, "page demo: refused: Error: childId must > 0"},
        {6,
         R"(page demo: callback: {"code":true,"errormsg":"","result":"{\"size\":3,\"visible\":true}"})"},
        {7,
         R"(page demo: callback: {"code":true,"errormsg":"","result":"{\"size\":4,\"visible\":true}"})"},
        {7, "status   project 60: version 4,"},
    };
    for (const Expectation &expected : expectations) {
        EXPECT_TRUE(steps.value(expected.step).contains(expected.text))
            << "step " << expected.step << " lacks: " << expected.text << "\n"
            << steps.value(expected.step).toStdString();
    }
    // Nothing of one step leaks into another: the pushed version is fetched only after the push.
    EXPECT_FALSE(steps.value(2).contains("patch/2-3"));
    EXPECT_FALSE(output.contains("ERROR")) << output.toStdString();
}

} // namespace
