// The host's log library through all its entry points, as the host process calls them. What a
// process defines stays for its life: every case runs in a process of its own under ctest, and
// puts the defaults back first when run in one process.
#include "FoundationTestSupport.h"
#include "TestEnvironment.h"

#include <zeblog/zeblog.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdint>

using namespace kpallex::test;

namespace {

// getZebLogSavePath returns the full length even when it copies nothing, so the length is compared
// with the buffer before the buffer is read. A path that does not fit gives an empty text.
QString savePath()
{
    char16_t buffer[1024];
    const int length = getZebLogSavePath(buffer, 1024);
    return length < 1024 ? QString::fromUtf16(buffer, length) : QString();
}

// Takes what follows the first two tab-separated fields of each line. Later tabs stay in the
// result, which is why the expected texts contain them. A missing file gives an empty list.
QStringList messages(const QString &path = logFilePath())
{
    QStringList texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            texts.append(QString::fromUtf8(line).section(QLatin1Char('\t'), 2));
    }
    return texts;
}

// Puts the log name, product name, mode and level back to their defaults and removes the old file,
// as these definitions outlast a test within one process. If one is refused, ASSERT keeps the test
// body from running.
class HostLogLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeHostConfig({QStringLiteral("files/log=") + logFilePath()});
        QFile::remove(logFilePath());
        ASSERT_TRUE(explicitDefineLogName(nullptr));
        ASSERT_TRUE(explicitDefineProductNameForLogPath(nullptr));
        ASSERT_TRUE(explicitDefineLogMode(0));
        ASSERT_TRUE(explicitDefineLogLevel(0));
    }
};

// The narrow and the wide form must format alike, apart from the type that %s takes. %05.1f pads
// 12.34 to 012.3, %-4s fills ab up to four characters, and %hhu keeps the low byte of 300, which
// is 300 - 256 = 44.
TEST_F(HostLogLibrary, BuildsFormattedMessagesFromNarrowAndWideArguments)
{
    writeMsgFmt(u"Info", u"host", "%s has %d items, %05.1f%% done, %llx %c%%", "cache", -3, 12.34,
                static_cast<unsigned long long>(0xabcdef012ULL), 'z');
    writeMsgFmtW(u"Error", u"host", u"%s: %-4s| %+i %zu %hhu", u"Überprüfung", u"ab", 7,
                 static_cast<size_t>(42), 300);
    // A directive the library does not know is text; "%n" writes nowhere; a trailing "%" stays.
    int untouched = 5;
    // %n still uses up its argument although it writes nothing; otherwise the following %s would
    // receive the address of the integer instead of the text tail.
    writeMsgFmt(u"Info", u"host", "%y %n%s end%", &untouched, "tail");
    // A null text is written as (null). The star takes its width from the arguments, so 9 is
    // padded to four characters.
    writeMsgFmtW(u"Info", u"host", u"%s and %*d", static_cast<const char16_t *>(nullptr), 4, 9);
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("Info\thost\tcache has -3 items, 012.3% "
                                                      "done, abcdef012 z%"),
                                       QStringLiteral("Error\thost\tÜberprüfung: ab  | +7 42 44"),
                                       QStringLiteral("Info\thost\t%y tail end%"),
                                       QStringLiteral("Info\thost\t(null) and    9")}));
    EXPECT_EQ(untouched, 5);
}

// Level 0 lets Info through and level 1 only Error. The filter has to hold for the plain and the
// formatted call alike.
TEST_F(HostLogLibrary, WritesOnlyErrorLinesAtTheErrorLevel)
{
    EXPECT_TRUE(canWrite(u"Info"));
    ASSERT_TRUE(explicitDefineLogLevel(1));
    EXPECT_FALSE(canWrite(u"Info"));
    EXPECT_TRUE(canWrite(u"Error"));
    writeMsg(u"Info", u"kpallex", u"dropped");
    writeMsgFmt(u"Info", u"kpallex", "dropped %d", 1);
    writeMsg(u"Error", u"kpallex", u"kept");
    EXPECT_FALSE(explicitDefineLogLevel(2)) << "an unknown level changes nothing";
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Error\tkpallex\tkept")});
}

TEST_F(HostLogLibrary, DropsEveryLineWhileItsModeIsOff)
{
    ASSERT_TRUE(explicitDefineLogMode(1));
    EXPECT_FALSE(canWrite(u"Error"));
    writeMsg(u"Error", u"kpallex", u"dropped");
    writeMsgFmtW(u"Error", u"kpallex", u"dropped");
    // SetUp removed the file, so its absence shows that a dropped line does not even create it.
    EXPECT_FALSE(QFile::exists(logFilePath()));
    EXPECT_FALSE(explicitDefineLogMode(-1));
    ASSERT_TRUE(explicitDefineLogMode(0));
    writeMsg(u"Error", u"kpallex", u"kept");
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Error\tkpallex\tkept")});
}

// The path is put together as folder, product and name, where the folder is that of the configured
// file. A definition applies to lines written afterwards.
TEST_F(HostLogLibrary, FilesLinesUnderTheDefinedNameAndProductInTheConfiguredFolder)
{
    EXPECT_EQ(savePath(), logFilePath());
    const QString folder = QFileInfo(logFilePath()).path();
    ASSERT_TRUE(explicitDefineLogName(u"host.log"));
    ASSERT_TRUE(explicitDefineProductNameForLogPath(u"vivura"));
    const QString defined = folder + QStringLiteral("/vivura/host.log");
    EXPECT_EQ(savePath(), defined);
    writeMsg(u"Info", u"kpallex", u"filed");
    EXPECT_EQ(messages(defined), QStringList{QStringLiteral("Info\tkpallex\tfiled")});
    // In Qt's permission flags 0x0070 stands for the group and 0x0007 for others, so the mask
    // covers everyone except the owner.
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/vivura")).permissions() & 0x0077, 0)
        << "the product folder is the user's alone";

    // Names that would lead out of the folder are refused and change nothing.
    for (const char16_t *name : {u"../escape", u"..", u"a/b"}) {
        EXPECT_FALSE(explicitDefineLogName(name));
        EXPECT_FALSE(explicitDefineProductNameForLogPath(name));
    }
    EXPECT_EQ(savePath(), defined);
    // An empty text takes a definition back, as a null pointer does in SetUp, and the configured
    // path applies again.
    ASSERT_TRUE(explicitDefineLogName(u""));
    ASSERT_TRUE(explicitDefineProductNameForLogPath(u""));
    EXPECT_EQ(savePath(), logFilePath());
}

// A null buffer of size zero only asks for the length. The buffer is filled with x beforehand so
// that a partial copy would show.
TEST_F(HostLogLibrary, GivesTheSavePathsLengthAndCopiesItOnlyWhenItFits)
{
    const int length = getZebLogSavePath(nullptr, 0);
    EXPECT_EQ(length, logFilePath().size());
    char16_t small[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(getZebLogSavePath(small, 4), length);
    EXPECT_EQ(small[0], u'x') << "nothing is copied into a buffer too small";
    writeHostConfig({});
    EXPECT_EQ(getZebLogSavePath(nullptr, 0), 0) << "no log file configured";
    EXPECT_FALSE(canWrite(u"Error"));
}

// Nothing in SetUp undoes onAboutToQuit(), so any test after this one in the same process would
// lose its lines. It therefore runs only as the first test of its process.
TEST_F(HostLogLibrary, DropsEveryLineOnceTheHostIsAboutToQuit)
{
    if (!isFirstTestOfProcess())
        GTEST_SKIP() << "needs a process of its own: run it through ctest";
    writeMsg(u"Info", u"kpallex", u"before");
    onAboutToQuit();
    EXPECT_FALSE(canWrite(u"Error"));
    writeMsg(u"Error", u"kpallex", u"after");
    writeMsgFmt(u"Error", u"kpallex", "after");
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Info\tkpallex\tbefore")});
}

} // namespace
