// A host process that starts again finds what an earlier one stored: it answers from that cache
// before the service has answered anything, and a cache spoilt on disk is fetched again.
#include "MultiProcessSupport.h"

#include <QFile>
#include <QtEndian>

#include <functional>

using namespace multiprocess;

namespace {

constexpr qint64 kIntervalSecs = 3600;

class CacheRestart : public MultiProcessTest
{
protected:
    void SetUp() override
    {
        startMachine(kIntervalSecs);
        ASSERT_TRUE(publish(1));
        // A first process fetches version 1 and ends.
        const auto first = startHost();
        ASSERT_TRUE(waitForVersion(*first, 1));
        ASSERT_TRUE(first->quit());
        ASSERT_EQ(readStoredFile(currentFilePath()).contentVersion, 1);
    }
};

// --- answering from the cache ---

enum class ServiceState
{
    Stopped,      // nothing answers
    ProbeStalled, // the probe is received but not answered
};

class CacheWithoutAnswer : public CacheRestart, public ::testing::WithParamInterface<ServiceState>
{
};

TEST_P(CacheWithoutAnswer, ASecondStartAnswersGetWithTheStoredDocument)
{
    const qint64 mark = m_machine.lastSeq();
    if (GetParam() == ServiceState::Stopped)
        ASSERT_TRUE(m_machine.service().stop());
    else
        ASSERT_TRUE(planFault(QStringLiteral("probe"), QStringLiteral("stall"),
                              {{QStringLiteral("seconds"), 10}}));

    const auto second = startHost({QStringLiteral("wait cacheLoaded 60")});
    const QJsonObject loaded = second->waitForEvent(QStringLiteral("cacheLoaded"), kProject);
    EXPECT_TRUE(loaded.value("hasData").toBool());
    const QJsonObject data = askData(*second);
    EXPECT_TRUE(data.value("found").toBool());
    EXPECT_EQ(contentVersion(data), 1);
    EXPECT_TRUE(waitForVersion(*second, 1));
    EXPECT_EQ(lastDispatchedVersion(second->pid()), 1);
    if (GetParam() == ServiceState::ProbeStalled) {
        // The one request it sends is the probe, which has not been answered.
        EXPECT_TRUE(kpallex::test::waitUntil(
            [&] { return !m_machine.requestsOf(kProject, mark).isEmpty(); }, 5000));
        const QList<QJsonObject> sent = m_machine.requestsOf(kProject, mark);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].value("kind").toString(), QStringLiteral("probe"));
        EXPECT_EQ(sent[0].value("fault").toString(), QStringLiteral("stall"));
    }
    EXPECT_TRUE(second->quit());
}

INSTANTIATE_TEST_SUITE_P(Service, CacheWithoutAnswer,
                         ::testing::Values(ServiceState::Stopped, ServiceState::ProbeStalled),
                         [](const ::testing::TestParamInfo<ServiceState> &info) {
                             return info.param == ServiceState::Stopped ? "Stopped"
                                                                        : "ProbeStalled";
                         });

// --- a current file spoilt on disk ---

struct Spoiling
{
    const char *name;
    std::function<void(QByteArray &file)> spoil;
};

void PrintTo(const Spoiling &spoiling, std::ostream *out)
{
    *out << spoiling.name;
}

void setLength(QByteArray &file, int offset, quint32 value)
{
    qToLittleEndian<quint32>(value, reinterpret_cast<uchar *>(file.data()) + offset);
}

const Spoiling kSpoilings[] = {
    {"PayloadByteFlipped", [](QByteArray &file) { file[file.size() - 1] = char(file.back() ^ 1); }},
    {"Md5TextChanged", [](QByteArray &file) { file[32] = file[32] == 'a' ? 'b' : 'a'; }},
    {"LastByteCut", [](QByteArray &file) { file.chop(1); }},
    {"CutInsideTheHeader", [](QByteArray &file) { file.truncate(20); }},
    {"Emptied", [](QByteArray &file) { file.clear(); }},
    // The three lengths add up to the file's size only when their sum wraps at 32 bits.
    {"LengthsWrappingAt32Bits",
     [](QByteArray &file) {
         setLength(file, 16, 48);
         setLength(file, 20, 0xFFFFFFF0u);
     }},
};

class SpoiltCurrentFile : public CacheRestart, public ::testing::WithParamInterface<Spoiling>
{
};

TEST_P(SpoiltCurrentFile, IsDownloadedAgainByTheNextStartWithoutACrash)
{
    QFile file(currentFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    GetParam().spoil(bytes);
    ASSERT_TRUE(file.resize(0));
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    ASSERT_FALSE(readStoredFile(currentFilePath()).intact);

    const qint64 mark = m_machine.lastSeq();
    const auto second = startHost();
    ASSERT_TRUE(waitForRunEnd(*second));
    EXPECT_TRUE(m_machine.kindsOf(kProject, mark).contains(QStringLiteral("config")))
        << m_machine.kindsOf(kProject, mark).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(waitForVersion(*second, 1));
    EXPECT_EQ(contentVersion(askData(*second)), 1);
    EXPECT_TRUE(second->quit()); // a sanitizer report or a crash ends it otherwise

    const StoredFile stored = readStoredFile(currentFilePath());
    EXPECT_TRUE(stored.intact) << stored.fault.toStdString();
    EXPECT_EQ(stored.headerVersion, 1);
    EXPECT_EQ(stored.contentVersion, 1);
}

INSTANTIATE_TEST_SUITE_P(Spoilt, SpoiltCurrentFile, ::testing::ValuesIn(kSpoilings),
                         [](const ::testing::TestParamInfo<Spoiling> &info) {
                             return info.param.name;
                         });

// --- a new file left beside the current one ---

TEST_F(CacheRestart, AStartBesideANewFileOfAFailedRunHoldsTheDocumentOfTheVersionItReports)
{
    // A run fetches version 2 and fails at the ids request: its file stays beside the current.
    ASSERT_TRUE(publish(2));
    ASSERT_TRUE(planFault(QStringLiteral("ids"), QStringLiteral("503")));
    const auto failing = startHost();
    ASSERT_TRUE(waitForRunEnd(*failing));
    ASSERT_TRUE(failing->quit());
    ASSERT_EQ(readStoredFile(newFilePath()).contentVersion, 2);
    ASSERT_EQ(readStoredFile(currentFilePath()).contentVersion, 1);
    EXPECT_LE(sharedConfigVersion(), 1);

    const auto next = startHost();
    ASSERT_TRUE(waitForRunEnd(*next));
    EXPECT_TRUE(waitForVersion(*next, 2));
    EXPECT_EQ(contentVersion(askData(*next)), lastDispatchedVersion(next->pid()));
    EXPECT_EQ(lastDispatchedVersion(next->pid()), 2);
    EXPECT_TRUE(next->quit());
    EXPECT_EQ(readStoredFile(currentFilePath()).contentVersion, 2);
    EXPECT_EQ(sharedConfigVersion(), 2);
}

} // namespace
