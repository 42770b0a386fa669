// New private files are made only where nothing lies: a file or a link at the name, left by a
// crash or planted, makes the open fail instead of writing into it or through it.
#include "platform/PrivateFiles.h"
#include "TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using kpallex::test::fileContents;
using kpallex::test::writeFileContents;

namespace {

TEST(PrivateFiles, ANewFileIsMadeOnlyWhereNothingLies)
{
    const QString folder = kpallex::test::makeDir(QStringLiteral("private"));
    const QString target = folder + QStringLiteral("/target");
    ASSERT_TRUE(writeFileContents(target, "not to be written"));
    struct Case
    {
        const char *name;
        bool link; // a link to the target, else a plain file, at the name
    } const cases[] = {{"a file", false}, {"a link", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = QFile::encodeName(folder + "/" + c.name).toStdString();
        if (c.link)
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), path.c_str()), 0);
        else
            ASSERT_TRUE(writeFileContents(QFile::decodeName(path.c_str()), "left by a crash"));
        errno = 0;
        EXPECT_EQ(kplatform::openNewPrivateFile(path), -1);
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(fileContents(target), "not to be written");

        // The store's own open removes what lay there and makes the file anew, 0600.
        const int fd = kplatform::createPrivateFile(path);
        ASSERT_GE(fd, 0);
        struct stat st
        {
        };
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ::close(fd);
        EXPECT_EQ(fileContents(target), "not to be written");
    }
}

} // namespace
