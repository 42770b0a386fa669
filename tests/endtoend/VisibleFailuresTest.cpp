// Failures a user meets, each in a real host process: the data folder or the settings file's
// folder on a full disk, and a stored data file found damaged at the start. Each is one Error
// line that names the file and what refused it; a run that failed says so in its request event.
#include "ExchangeTestSupport.h"
#include "FullDisk.h"

#include "KPallexError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace endtoend;
using kpallex::test::ModuleLogLine;

namespace {

class VisibleFailures : public ExchangeTest
{
protected:
    // A failed test shows the module's Error lines.
    void TearDown() override
    {
        if (!HasFailure())
            return;
        for (const ModuleLogLine &line : m_machine.moduleLog()) {
            if (line.level == QLatin1String("Error"))
                std::fprintf(stderr, "%lld %s\n", line.pid, line.message.toUtf8().constData());
        }
        for (const QJsonObject &entry : m_machine.service().log())
            std::fprintf(stderr, "%s %s %d\n", entry.value("kind").toString().toUtf8().constData(),
                         entry.value("path").toString().toUtf8().constData(),
                         entry.value("status").toInt());
    }

    QList<ModuleLogLine> errorLines(const HostProcess &host, const QString &function = {}) const
    {
        QList<ModuleLogLine> errors;
        for (const ModuleLogLine &line : m_machine.moduleLog(host.pid())) {
            if (line.level == QLatin1String("Error") && line.projectId() == kProject &&
                (function.isEmpty() || line.function() == function))
                errors << line;
        }
        return errors;
    }

    // The fields of the project's "kpallex_request" events posted so far.
    QList<QJsonObject> requestEvents() const
    {
        QList<QJsonObject> events;
        QFile file(m_machine.telemetryFile());
        if (!file.open(QIODevice::ReadOnly))
            return events;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            const QJsonObject fields = event.value(QLatin1String("fields")).toObject();
            if (event.value(QLatin1String("name")).toString() == QLatin1String("kpallex_request") &&
                fields.value(QLatin1String("project_id")).toString() == QString::number(kProject))
                events << fields;
        }
        return events;
    }

    // Waits for the run's request event and expects it to carry the failure.
    void expectFailedRunEvent(int code, const QString &textPart) const
    {
        ASSERT_TRUE(kpallex::test::waitUntil([&] { return !requestEvents().isEmpty(); }, 5000));
        const QJsonObject event = requestEvents().first();
        EXPECT_EQ(event.value(QLatin1String("error")).toString(), QString::number(code));
        EXPECT_TRUE(event.value(QLatin1String("detail_error_text")).toString().contains(textPart))
            << QJsonDocument(event).toJson().constData();
    }
};

const QString kNoSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));

TEST_F(VisibleFailures, ADataFileThatCannotBeWrittenIsAnErrorLineWithTheSystemsReasonAndAFailedRun)
{
    kpallex::test::FullDisk disk(m_machine.dataDir());
    if (!disk.isReady())
        GTEST_SKIP() << disk.reason().toStdString();
    const auto host = startHost();
    ASSERT_TRUE(waitForRunEnd(*host));

    const QList<ModuleLogLine> errors =
        errorLines(*host, QStringLiteral("KPallexPublicData::saveNewData"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().message.contains(QStringLiteral("new_v3_60")))
        << errors.first().message.toStdString();
    EXPECT_TRUE(errors.first().message.contains(kNoSpace)) << errors.first().message.toStdString();
    expectFailedRunEvent(KPallexError::FileMapError, kNoSpace);
    // No ids for a document that is not on disk.
    EXPECT_EQ(m_machine.kindsOf(kProject),
              (QStringList{QStringLiteral("probe"), QStringLiteral("config")}));
    EXPECT_TRUE(host->quit());
}

// A run that brought new data ends with the ids request; one that found nothing new and valid
// ids ends without, storing only the next time, and posts a request event only for the failure.
class SharedStateOnAFullDisk : public VisibleFailures, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SharedStateOnAFullDisk, IsAnErrorLineNamingTheSettingsFileAndAFailureInTheRunsEvent)
{
    const bool nothingNew = GetParam();
    if (nothingNew) {
        const auto first = startHost();
        ASSERT_TRUE(waitForRunEnd(*first));
        ASSERT_TRUE(first->quit());
        ASSERT_TRUE(QFile::remove(m_machine.telemetryFile()));
    }
    const qint64 since = m_machine.lastSeq();
    const QString settingsFile = m_machine.settings()->fileName();
    kpallex::test::FullDisk disk(QFileInfo(settingsFile).absolutePath());
    if (!disk.isReady())
        GTEST_SKIP() << disk.reason().toStdString();
    const auto host = startHost({QStringLiteral("watch 60 102")});
    ASSERT_TRUE(waitForRunEnd(*host));

    const QList<ModuleLogLine> errors =
        errorLines(*host, QStringLiteral("KPallexProcessNotify::writeState"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().message.contains(settingsFile))
        << errors.first().message.toStdString();
    expectFailedRunEvent(KPallexError::FileReplaceError, settingsFile);
    EXPECT_EQ(m_machine.kindsOf(kProject, since),
              nothingNew ? QStringList{QStringLiteral("probe")}
                         : (QStringList{QStringLiteral("probe"), QStringLiteral("config"),
                                        QStringLiteral("ids")}));
    // The data reached this process all the same; only the others never hear of them.
    EXPECT_FALSE(host->waitForEvent(QStringLiteral("notify"), kProject).isEmpty());
    EXPECT_TRUE(host->quit());
}

INSTANTIATE_TEST_SUITE_P(Runs, SharedStateOnAFullDisk, ::testing::Bool(), [](const auto &info) {
    return std::string(info.param ? "WithNothingNew" : "WithNewData");
});

// The current data file as a first run stored it, damaged before the next start.
struct DamagedFile
{
    const char *name;
    std::function<void(QByteArray &)> damage;
    const char *function; // the one that refuses it
    const char *check;    // what its Error line says refused it
};

void PrintTo(const DamagedFile &c, std::ostream *out)
{
    *out << c.name;
}

void setLength(QByteArray &file, int offset, quint32 value)
{
    qToLittleEndian<quint32>(value, file.data() + offset);
}

class DamagedDataFile : public VisibleFailures, public ::testing::WithParamInterface<DamagedFile>
{
};

TEST_P(DamagedDataFile, IsOneErrorLineNamingItAndTheCheckThenFetchedAgain)
{
    const QString path = m_machine.dataDir() + QStringLiteral("old_v3_60");
    {
        const auto first = startHost();
        ASSERT_TRUE(waitForRunEnd(*first));
        ASSERT_TRUE(first->quit());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 64);
    GetParam().damage(bytes);
    ASSERT_TRUE(file.resize(0));
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();

    const qint64 since = m_machine.lastSeq();
    const auto host = startHost({QStringLiteral("watch 60 102")});
    ASSERT_TRUE(waitForRunEnd(*host));
    const QList<ModuleLogLine> errors = errorLines(*host);
    // The run's own save and read of the new file find nothing to refuse.
    ASSERT_EQ(errors.size(), 1);
    const ModuleLogLine &error = errors.first();
    EXPECT_EQ(error.function(), QLatin1String(GetParam().function));
    EXPECT_TRUE(error.message.contains(QStringLiteral("old_v3_60"))) << error.message.toStdString();
    EXPECT_TRUE(error.message.contains(QLatin1String(GetParam().check)))
        << error.message.toStdString();

    // Nothing held: the whole document again, and the ids that go with it.
    EXPECT_EQ(
        m_machine.kindsOf(kProject, since),
        (QStringList{QStringLiteral("probe"), QStringLiteral("config"), QStringLiteral("ids")}));
    const QJsonObject told = host->waitForEvent(QStringLiteral("notify"), kProject);
    EXPECT_TRUE(told.value(QLatin1String("found")).toBool()) << QJsonDocument(told).toJson().data();
    EXPECT_TRUE(host->quit());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedDataFile,
    ::testing::Values(
        DamagedFile{"Short", [](QByteArray &b) { b.truncate(20); },
                    "KPallexPublicData::readOriginalData", "shorter than the 32-byte header"},
        DamagedFile{"BadMd5", [](QByteArray &b) { b[40] = b[40] == 'a' ? 'b' : 'a'; },
                    "KPallexPublicData::readOriginalData", "does not have the MD5 that it stores"},
        DamagedFile{"BadLengths", [](QByteArray &b) { setLength(b, 24, b.size()); },
                    "KPallexPublicData::readOriginalData",
                    "that the lengths in its header add up to"},
        DamagedFile{"BadHeader", [](QByteArray &b) { setLength(b, 0, 7); },
                    "KPallexPublicData::readOriginalData", "names format 7"},
        DamagedFile{"LengthsOverTheLimit", [](QByteArray &b) { setLength(b, 24, 0xFFFFFFF0u); },
                    "KPallexPublicData::verifyDataFileSize", "over the limit"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
