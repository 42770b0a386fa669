#include <platform/FileReplace.h>

#include <TestEnvironment.h>

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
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
    write(m_source, "new data");
    write(m_target, "old data, longer");
    std::string error;
    int code = -1;
    ASSERT_TRUE(
        kplatform::replaceFile(m_source.toStdString(), m_target.toStdString(), &error, &code))
        << error;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(contents(m_target), "new data");
    EXPECT_FALSE(QFile::exists(m_source));
}

TEST_F(FileReplace, MovesIntoPlaceWhenThereIsNoCurrentFile)
{
    write(m_source, "first data");
    ASSERT_TRUE(kplatform::replaceFile(m_source.toStdString(), m_target.toStdString()));
    EXPECT_EQ(contents(m_target), "first data");
}

TEST_F(FileReplace, FailsWithTheErrorAndLeavesTheCurrentFileAlone)
{
    write(m_target, "old data");
    std::string error;
    int code = 0;
    EXPECT_FALSE(
        kplatform::replaceFile(m_source.toStdString(), m_target.toStdString(), &error, &code));
    EXPECT_EQ(code, ENOENT);
    EXPECT_NE(error.find("60.new"), std::string::npos);
    EXPECT_EQ(contents(m_target), "old data");

    // A folder in the target's place is not replaced by a file.
    write(m_source, "new data");
    const QString folder = kpallex::test::makeDir("replace/folder");
    EXPECT_FALSE(
        kplatform::replaceFile(m_source.toStdString(), folder.toStdString(), &error, &code));
    EXPECT_EQ(code, EISDIR);
    EXPECT_EQ(contents(m_source), "new data");
}

TEST_F(FileReplace, FlushesAWrittenFile)
{
    write(m_source, "data");
    EXPECT_TRUE(kplatform::flushFile(m_source.toStdString()));
    EXPECT_FALSE(kplatform::flushFile((m_dir + "/missing").toStdString()));
}

} // namespace
