/*
 * Checks named mutexes and semaphores between objects of one process, and the folder that holds
 * their lock files. The fixture points KPALLEX_LOCK_DIR at a folder named after the running case,
 * so a name used in several cases never meets a lock from another one. Both suite names are
 * aliases of that fixture. Most attempts pass a zero timeout, so a busy lock fails instead of
 * hanging the single thread that also holds it.
 */
#include <platform/NamedMutex.h>

#include <TestEnvironment.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using kplatform::NamedMutex;
using kplatform::NamedSemaphore;

namespace {

// Each case gets a lock folder of its own and gives back the environment it changed, also when
// the cases share one process.
class LockFolder : public ::testing::Test
{
protected:
    // The old values are saved before anything changes. An unset variable is kept as nullopt,
    // which differs from one set to empty text, so that TearDown can unset it again.
    void SetUp() override
    {
        for (const char *name : {"KPALLEX_LOCK_DIR", "XDG_RUNTIME_DIR"}) {
            const char *value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_lockDir =
            kpallex::test::root() + "/locks-" + test->test_suite_name() + "-" + test->name();
        // Only the path is set; creating the folder is left to the lock code.
        setenv("KPALLEX_LOCK_DIR", m_lockDir.toUtf8().constData(), 1);
    }
    void TearDown() override
    {
        for (const auto &[name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    // Every file under the test root, so that a lock file outside the lock folder shows.
    static QSet<QString> filesUnderRoot()
    {
        // Hidden and System add dot files and special files such as sockets, which a plain file
        // listing would leave out.
        QSet<QString> files;
        QDirIterator it(kpallex::test::root(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files.insert(it.next());
        return files;
    }

    QString m_lockDir;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

using NamedMutexes = LockFolder;
using NamedSemaphores = LockFolder;

// Both objects live in one process, so a lock owned by the process as a whole, like a POSIX fcntl
// record lock, would let the second one in and fail here.
TEST_F(NamedMutexes, TwoObjectsOfOneNameExcludeEachOther)
{
    NamedMutex first("tavo_kpallex_60");
    NamedMutex second("tavo_kpallex_60");
    ASSERT_TRUE(first.tryLock(0));
    EXPECT_TRUE(first.isLocked());
    EXPECT_FALSE(second.tryLock(0));
    EXPECT_FALSE(second.tryLock(30));
    EXPECT_FALSE(second.isLocked());
    // Another name is another mutex.
    NamedMutex other("tavo_kpallex_61");
    EXPECT_TRUE(other.tryLock(0));

    first.unlock();
    EXPECT_FALSE(first.isLocked());
    EXPECT_TRUE(second.tryLock(0));
}

TEST_F(NamedMutexes, UnlocksOnceAndOnDestruction)
{
    // This object later serves as the probe: it can take the mutex only when the holder has really
    // let go.
    NamedMutex idle("configFileMutex_60");
    idle.unlock(); // holds nothing: nothing happens
    EXPECT_FALSE(idle.isLocked());

    auto holder = std::make_unique<NamedMutex>("configFileMutex_60");
    ASSERT_TRUE(holder->tryLock(0));
    EXPECT_TRUE(holder->tryLock(0)); // already owned by this object
    holder->unlock();
    holder->unlock();
    EXPECT_TRUE(idle.tryLock(0));
    idle.unlock();

    ASSERT_TRUE(holder->tryLock(0));
    // Destroyed while it still holds the mutex, with no unlock() before it.
    holder.reset();
    EXPECT_TRUE(idle.tryLock(0));
}

TEST_F(NamedMutexes, KeepsEveryNameInsideTheLockFolderAndApart)
{
    const QSet<QString> before = filesUnderRoot();
    // The names with a slash, backslash, percent or underscore would fall together if separators
    // were simply replaced, or escaped without escaping the percent sign as well. The two long
    // ones differ only in their last character and exceed the usual 255-byte limit of a file name,
    // so plain cutting would merge them.
    const std::vector<std::string> names = {
        "..",
        ".",
        "../escape",
        "../../escape",
        "/tmp/escape",
        "a/b",
        "a\\b",
        "a%2Fb",
        "a_b",
        "Local\\tavo_kpallex_60",
        "",
        "\xe4\xb8\xad\xe6\x96\x87 name",
        std::string(1000, 'x') + "1",
        std::string(1000, 'x') + "2",
    };
    // Keeps each mutex locked to the end of the case; released after its turn, a clash with a
    // later name would go unnoticed.
    std::vector<std::unique_ptr<NamedMutex>> held;
    for (const auto &name : names) {
        SCOPED_TRACE(name);
        held.push_back(std::make_unique<NamedMutex>(name));
        // All are distinct mutexes: none is taken by an earlier one.
        ASSERT_TRUE(held.back()->tryLock(0));
        EXPECT_FALSE(NamedMutex(name).tryLock(0));
    }
    // Taken while the locks are still held. The 14 names must give exactly 14 new files.
    const QSet<QString> created = filesUnderRoot() - before;
    EXPECT_EQ(created.size(), static_cast<int>(names.size()));
    for (const QString &file : created) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(QFileInfo(file).absolutePath(), m_lockDir);
    }
    // Lies outside the walk from the test root, so it needs a check of its own.
    EXPECT_FALSE(QFile::exists("/tmp/escape"));
}

TEST_F(NamedMutexes, FindsItsLockFolderFromTheEnvironment)
{
    // The three steps show the order of choice: the explicit variable, then a subfolder of the
    // runtime folder, then /tmp with the user's id, as in /tmp/kpallex-locks-1000 for id 1000. The
    // answer has to follow the environment at each call, so it cannot be cached.
    EXPECT_EQ(kplatform::lockDirectory(), m_lockDir.toStdString());
    unsetenv("KPALLEX_LOCK_DIR");
    setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ(kplatform::lockDirectory(), "/run/user/1234/kpallex-locks");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(kplatform::lockDirectory(), "/tmp/kpallex-locks-" + std::to_string(geteuid()));
}

TEST_F(NamedMutexes, CreatesItsLockFolderPrivateAndRefusesOneThatIsNotAFolder)
{
    const QString lockDir = kpallex::test::root() + "/nested/locks";
    setenv("KPALLEX_LOCK_DIR", lockDir.toUtf8().constData(), 1);
    {
        NamedMutex mutex("private");
        ASSERT_TRUE(mutex.tryLock(0));
    }
    struct stat st
    {
    };
    ASSERT_EQ(stat(lockDir.toUtf8().constData(), &st), 0);
    // The mask also covers the setuid, setgid and sticky bits, so these must be clear too.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A symbolic link in place of the folder could point anywhere.
    const QString link = kpallex::test::root() + "/linked-locks";
    // The link leads to the folder that has just worked, so the refusal can come only from the
    // link itself.
    ASSERT_TRUE(QFile::link(lockDir, link));
    setenv("KPALLEX_LOCK_DIR", link.toUtf8().constData(), 1);
    NamedMutex mutex("through-link");
    EXPECT_FALSE(mutex.tryLock(0));
    EXPECT_FALSE(mutex.isLocked());
}

TEST_F(NamedSemaphores, LetsCountHoldersInAtOnce)
{
    NamedSemaphore first("kpallex_ids_semaphore", 2);
    NamedSemaphore second("kpallex_ids_semaphore", 2);
    NamedSemaphore third("kpallex_ids_semaphore", 2);
    ASSERT_TRUE(first.acquire(0));
    ASSERT_TRUE(second.acquire(0));
    EXPECT_FALSE(third.acquire(0));
    EXPECT_FALSE(third.acquire(30));
    EXPECT_FALSE(third.isAcquired());

    second.release();
    // Must not free another slot. First and third hold the two slots after the next line; if this
    // call had counted, second would get in as well.
    second.release();
    EXPECT_TRUE(third.acquire(0));
    EXPECT_FALSE(second.acquire(0));
    first.release();
    EXPECT_TRUE(second.acquire(0));
}

TEST_F(NamedSemaphores, WithNoSlotsNeverLetsAnyoneIn)
{
    NamedSemaphore none("kpallex_ids_semaphore_lang", 0);
    EXPECT_FALSE(none.acquire(0));
    EXPECT_FALSE(none.acquire(20));
    EXPECT_FALSE(none.isAcquired());
}

TEST_F(NamedSemaphores, IsNotTheMutexOfTheSameName)
{
    // With one slot and the mutex held, the semaphore could not be acquired if both used the same
    // lock file.
    NamedMutex mutex("shared_name");
    NamedSemaphore semaphore("shared_name", 1);
    ASSERT_TRUE(mutex.tryLock(0));
    EXPECT_TRUE(semaphore.acquire(0));
}

} // namespace
