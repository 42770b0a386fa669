// Settings writes beside other processes: one that holds the file's Qt lock, one killed in the
// middle of a write, components that write the file through Qt alone while hosts are killed,
// and a disk that fills up while Qt writes.
#include "ProbeProcess.h"
#include "RegistryCases.h"
#include "TestEnvironment.h"

#include <platform/Registry.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>

using kpallex::test::fileContents;
using kpallex::test::kCommonKey;
using kpallex::test::ProbeHolder;
using kpallex::test::runProbe;
using kplatform::RegistryHive;
using kplatform::RegistryKey;
using kplatform::RegistryValue;

namespace {

// The probe's answer to a write of a value of `length` letters, files limited to `limit` bytes.
QByteArray writeLimited(qint64 limit, int length)
{
    QByteArray output;
    EXPECT_EQ(runProbe({"settings-write-limited", QString::number(limit), "6.0/Common", "long",
                        QString::number(length)},
                       &output),
              0);
    return output.trimmed();
}

QString settingsFile()
{
    return QString::fromStdString(
        kplatform::registryFilePath(RegistryHive::CurrentUser, kCommonKey));
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TEST(SettingsWriteAcrossProcesses, AWriteWaitsWhileAnotherProcessHoldsTheFilesQtLock)
{
    RegistryKey key(RegistryHive::CurrentUser, kCommonKey);
    ASSERT_TRUE(key.write("before", RegistryValue::fromDword(1)));
    ProbeHolder holder;
    ASSERT_TRUE(holder.start({"hold-settings-lock"}));
    std::atomic<bool> done{false};
    bool written = false;
    std::thread writer([&] {
        written = key.write("waited", RegistryValue::fromDword(2));
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done) << "wrote while another process held the lock";
    ASSERT_TRUE(holder.finish());
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_TRUE(key.read("waited") == RegistryValue::fromDword(2));
    EXPECT_TRUE(key.read("before") == RegistryValue::fromDword(1));
}

// The copy a write works on lies beside the settings file, in its own folder and the user's
// alone, never in the system's temporary folder; the next write removes one a killed writer
// left, and takes over its lock.
TEST(SettingsWriteAcrossProcesses, AWriterKilledMidWriteLeavesItsCopyBesideTheFileUntilTheNextWrite)
{
    const QString file = settingsFile();
    const QString folder = QFileInfo(file).absolutePath();
    QDir(folder).removeRecursively();
    RegistryKey key(RegistryHive::CurrentUser, kCommonKey);
    ASSERT_TRUE(key.write("accessCode", RegistryValue::fromText(u"secret")));
    const QStringList temporaryBefore = filesIn(QDir::tempPath());

    ProbeHolder writer;
    ASSERT_TRUE(writer.start({"settings-write-stalled", "6.0/Common", "stalled"}));
    writer.kill();
    QStringList left = filesIn(folder);
    left.removeAll(QFileInfo(file).fileName());
    left.removeAll(QFileInfo(file).fileName() + ".lock");
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(folder + '/' + left.front()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(fileContents(folder + '/' + left.front()).contains("secret"));

    ASSERT_TRUE(key.write("after", RegistryValue::fromDword(1)));
    EXPECT_EQ(filesIn(folder), QStringList{QFileInfo(file).fileName()});
    EXPECT_FALSE(key.read("stalled").has_value());
    EXPECT_TRUE(key.read("accessCode") == RegistryValue::fromText(u"secret"));
    EXPECT_EQ(filesIn(QDir::tempPath()), temporaryBefore);
}

// Components that write the settings file through Qt alone take its lock file, read it, and
// rename their new file over it. Hosts killed at any moment of their own writes beside them must
// not cost them a value.
TEST(SettingsWriteAcrossProcesses, ValuesAddedTheWayQtDoesSurviveHostsKilledWhileTheyWrite)
{
    constexpr int kHosts = 4;
    constexpr int kValues = 100;
    const QStringList prefixes{"a", "b", "c"};
    const QString file = settingsFile();
    QDir(QFileInfo(file).absolutePath()).removeRecursively();

    std::vector<std::unique_ptr<QProcess>> components;
    for (const QString &prefix : prefixes) {
        components.push_back(std::make_unique<QProcess>());
        components.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        components.back()->start(PLATFORM_PROBE,
                                 {"qt-add-values", "6.0/qt", prefix, QString::number(kValues)});
    }
    // Every component has read the file before anybody writes it.
    for (const auto &component : components) {
        while (!component->canReadLine())
            ASSERT_TRUE(component->waitForReadyRead(30000)) << "a component did not start";
        ASSERT_EQ(component->readLine(), QByteArray("ready\n"));
    }
    using Clock = std::chrono::steady_clock;
    struct Host
    {
        std::unique_ptr<QProcess> process;
        Clock::time_point killAt;
    };
    std::vector<Host> hosts(kHosts);
    const auto startHost = [](Host &host, int index) {
        host.process = std::make_unique<QProcess>();
        host.process->setProcessChannelMode(QProcess::ForwardedChannels);
        host.process->start(PLATFORM_PROBE,
                            {"registry-write-forever", "Software\\Halvern\\Vivura\\6.0\\hosts",
                             QStringLiteral("h%1_").arg(index)});
        host.killAt =
            Clock::now() + std::chrono::milliseconds(50 + QRandomGenerator::global()->bounded(350));
    };
    for (int i = 0; i < kHosts; ++i)
        startHost(hosts[i], i);
    for (const auto &component : components) {
        component->write("go\n");
        ASSERT_TRUE(component->waitForBytesWritten(10000));
    }
    int kills = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(90);
    // Without an event loop a process's end is seen only by waiting for it.
    const auto componentsRunning = [&] {
        bool running = false;
        for (const auto &component : components) {
            if (component->state() != QProcess::NotRunning && !component->waitForFinished(0))
                running = true;
        }
        return running;
    };
    // The hosts write far more often than any real one, which on a loaded machine keeps the
    // lock busy enough that Qt's ever longer pauses between its tries starve the components:
    // after a while the hosts stop and the components finish alone. The hosts are stopped
    // between their writes: a lock file that a kill left empty stands for 30 s to Qt, and only
    // the module's next write would take it over sooner.
    const Clock::time_point hostsEnd = Clock::now() + std::chrono::seconds(20);
    const auto stopHosts = [&] {
        for (Host &host : hosts) {
            if (!host.process)
                continue;
            host.process->closeWriteChannel();
            if (!host.process->waitForFinished(10000))
                host.process->kill();
            host.process->waitForFinished(10000);
            host.process.reset();
        }
    };
    while (componentsRunning() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (Clock::now() >= hostsEnd) {
            stopHosts();
            continue;
        }
        for (int i = 0; i < kHosts; ++i) {
            if (Clock::now() < hosts[i].killAt)
                continue;
            hosts[i].process->kill();
            hosts[i].process->waitForFinished(10000);
            ++kills;
            startHost(hosts[i], i);
        }
    }
    stopHosts();
    ASSERT_FALSE(componentsRunning()) << "the components did not finish in time";
    for (const auto &component : components) {
        EXPECT_EQ(component->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(component->exitCode(), 0);
    }

    const RegistryKey key(RegistryHive::CurrentUser, "Software\\Halvern\\Vivura\\6.0\\qt");
    QStringList lost;
    for (const QString &prefix : prefixes) {
        for (int i = 0; i < kValues; ++i) {
            const QString name = prefix + QString::number(i);
            const auto value = key.read(name.toStdString());
            if (!value || *value != RegistryValue::fromText(QString::number(i).toStdU16String()))
                lost << name;
        }
    }
    EXPECT_TRUE(lost.isEmpty()) << "lost " << lost.join(' ').toStdString() << " of "
                                << prefixes.size() * kValues << " values, beside " << kills
                                << " hosts killed";
    EXPECT_GT(kills, 0);
    // What killed hosts left beside the file goes with the next write.
    ASSERT_TRUE(RegistryKey(RegistryHive::CurrentUser, kCommonKey)
                    .write("last", RegistryValue::fromDword(1)));
    EXPECT_EQ(filesIn(QFileInfo(file).absolutePath()), QStringList{QFileInfo(file).fileName()});
}

TEST(SettingsWriteAcrossProcesses, AWriteCutOffByAFullDiskFailsAndLeavesTheFileAsItWas)
{
    const QString file =
        QString::fromStdString(kplatform::registryFilePath(RegistryHive::CurrentUser, kCommonKey));
    const QString folder = QFileInfo(file).absolutePath();
    RegistryKey key(RegistryHive::CurrentUser, kCommonKey);
    // The previous file's size.
    const auto writePrevious = [&] {
        EXPECT_TRUE(key.write("before", RegistryValue::fromText(u"kept")));
        return QFileInfo(file).size();
    };
    struct Case
    {
        const char *name;
        bool previousFile;
        // Of the file's size, beyond the previous file's where there is one (the write reads
        // that one first).
        qint64 limit;
    } const cases[] = {
        {"cut where the previous file ended", true, 0},
        {"cut inside the new value", true, 40},
        {"the first file, nothing of it written", false, 0},
        {"the first file cut", false, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        const qint64 limit = c.previousFile ? c.limit + writePrevious() : c.limit;
        const QByteArray before = fileContents(file);
        EXPECT_EQ(writeLimited(limit, 1000), "failed");
        EXPECT_EQ(QFileInfo::exists(file), c.previousFile);
        EXPECT_EQ(fileContents(file), before);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  c.previousFile ? QStringList{QFileInfo(file).fileName()} : QStringList());
        EXPECT_FALSE(key.read("long").has_value());
    }

    // With room on the disk the same write goes through, whole.
    writePrevious();
    EXPECT_EQ(writeLimited(1 << 20, 1000), "written");
    const auto value = key.read("long");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->text, std::u16string(1000, u'v'));
    EXPECT_TRUE(key.read("before") == RegistryValue::fromText(u"kept"));
}

} // namespace
