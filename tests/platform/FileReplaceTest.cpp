#include <platform/FileReplace.h>

#include <TestEnvironment.h>

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

using kpallex::test::fileContents;
using kpallex::test::writeFileContents;

namespace {

// The kernel's count of a file's pages that have not reached the disk yet (cachestat, Linux
// 6.5; the C library has no wrapper yet), or -1 where it cannot tell.
constexpr long kCachestat = 451; // the same number on every architecture
struct CachestatRange
{
    uint64_t offset = 0;
    uint64_t length = 0; // to the end
};
struct Cachestat
{
    uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
};

long long pagesNotOnDisk(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const CachestatRange range;
    Cachestat stat{};
    const long result = ::syscall(kCachestat, fd, &range, &stat, 0);
    ::close(fd);
    return result == 0 ? static_cast<long long>(stat.dirty + stat.writeback) : -1;
}

class FileReplace : public ::testing::Test
{
protected:
    QString m_dir = kpallex::test::makeDir("replace");
    QString m_source = m_dir + "/60.new";
    QString m_target = m_dir + "/60.dat";
};

TEST_F(FileReplace, MovesTheNewFileOverTheCurrentOne)
{
    ASSERT_TRUE(writeFileContents(m_source, "new data"));
    ASSERT_TRUE(writeFileContents(m_target, "old data, longer"));
    std::string error;
    int code = -1;
    ASSERT_TRUE(
        kplatform::replaceFile(m_source.toStdString(), m_target.toStdString(), &error, &code))
        << error;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fileContents(m_target), "new data");
    EXPECT_FALSE(QFile::exists(m_source));
}

TEST_F(FileReplace, MovesIntoPlaceWhenThereIsNoCurrentFile)
{
    ASSERT_TRUE(writeFileContents(m_source, "first data"));
    ASSERT_TRUE(kplatform::replaceFile(m_source.toStdString(), m_target.toStdString()));
    EXPECT_EQ(fileContents(m_target), "first data");
}

TEST_F(FileReplace, FailsWithTheErrorAndLeavesTheCurrentFileAlone)
{
    ASSERT_TRUE(writeFileContents(m_target, "old data"));
    std::string error;
    int code = 0;
    EXPECT_FALSE(
        kplatform::replaceFile(m_source.toStdString(), m_target.toStdString(), &error, &code));
    EXPECT_EQ(code, ENOENT);
    EXPECT_NE(error.find("60.new"), std::string::npos);
    EXPECT_EQ(fileContents(m_target), "old data");

    // A folder in the target's place is not replaced by a file.
    ASSERT_TRUE(writeFileContents(m_source, "new data"));
    const QString folder = kpallex::test::makeDir("replace/folder");
    EXPECT_FALSE(
        kplatform::replaceFile(m_source.toStdString(), folder.toStdString(), &error, &code));
    EXPECT_EQ(code, EISDIR);
    EXPECT_EQ(fileContents(m_source), "new data");
}

// The new file is on the disk before it takes the current one's place, so that a power loss
// leaves the old file or the new one whole: a move that then fails finds it flushed as well.
TEST_F(FileReplace, TheNewDataReachTheDiskBeforeTheMove)
{
    for (const bool intoAFolder : {false, true}) {
        SCOPED_TRACE(intoAFolder ? "move refused" : "moved into place");
        ASSERT_TRUE(writeFileContents(m_source, QByteArray(64 * 1024, 'n')));
        if (pagesNotOnDisk(m_source) <= 0)
            GTEST_SKIP() << "this kernel or file system shows no pages waiting for the disk";
        const QString target = intoAFolder ? kpallex::test::makeDir("replace/folder") : m_target;
        const bool moved = kplatform::replaceFile(m_source.toStdString(), target.toStdString());
        EXPECT_EQ(moved, !intoAFolder);
        EXPECT_EQ(pagesNotOnDisk(moved ? m_target : m_source), 0);
    }
}

TEST_F(FileReplace, FlushesAWrittenFile)
{
    ASSERT_TRUE(writeFileContents(m_source, "data"));
    EXPECT_TRUE(kplatform::flushFile(m_source.toStdString()));
    EXPECT_FALSE(kplatform::flushFile((m_dir + "/missing").toStdString()));
}

} // namespace
