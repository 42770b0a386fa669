// The layout of the shared state list, both ways, and what a reader takes from a list it reads.
#include "xprocess/SharedProjectState.h"

#include <gtest/gtest.h>

namespace {

// Sets each field to something other than the 0 or false a reader falls back to, so an element
// that is lost or swapped shows up in the comparisons. The 535 milliseconds are there because the
// written time has none, and the tests can then pin that loss.
SharedProjectState sample()
{
    SharedProjectState state;
    state.nextRequestTime = QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26, 535));
    // This and the stamp below are larger than 32 bits can hold, so a narrowing conversion on the
    // way to text or back would change them.
    state.configVersion = 1234567890123;
    state.changeStamp = 1767225600123;
    state.defaultLanguageInUse = true;
    state.langVersion = 77;
    state.langChanged = true;
    return state;
}

TEST(SharedProjectStateLayout, NormalModeIsTimeVersionAndStamp)
{
    const SharedProjectState state = sample();
    // The expected time comes from the same Qt call, so this test fixes only the position of the
    // time and the number of elements; its literal text is checked separately below.
    EXPECT_EQ(state.toList(false),
              QStringList({state.nextRequestTime.toString(Qt::TextDate),
                           QStringLiteral("1234567890123"), QStringLiteral("1767225600123")}));
}

TEST(SharedProjectStateLayout, LanguagePackModeAddsTheThreeLanguageElements)
{
    const SharedProjectState state = sample();
    // mid(3) skips time, version and stamp, leaving default-language flag, language version and
    // change flag in that order.
    EXPECT_EQ(state.toList(true).mid(3),
              QStringList({QStringLiteral("true"), QStringLiteral("77"), QStringLiteral("true")}));
    SharedProjectState off;
    // Even a state with nothing set has to write six elements: a dropped one would shift the
    // language elements out of mid(3).
    EXPECT_EQ(off.toList(true).mid(3),
              QStringList({QStringLiteral("false"), QStringLiteral("0"), QStringLiteral("false")}));
}

TEST(SharedProjectStateLayout, TheTimeIsQtTextDateInLocalTimeWithoutMilliseconds)
{
    const SharedProjectState state = sample();
    const QString text = state.toList(false).front();
    EXPECT_EQ(text, QStringLiteral("Sat Mar 14 15:09:26 2026"));
    // A list of one element is enough to read the time.
    const SharedProjectState read = SharedProjectState::fromList({text});
    EXPECT_EQ(read.nextRequestTime, QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26)));
    // The text names no time zone, so the reader has to take it as local time, as the writer did.
    EXPECT_EQ(read.nextRequestTime.timeSpec(), Qt::LocalTime);
}

TEST(SharedProjectStateLayout, RoundTripsInBothModes)
{
    const SharedProjectState state = sample();
    // The list carries no mark of its mode. Written with false it ends after the stamp, so the
    // language fields come back as false, 0 and false although the sample holds true, 77 and true.
    for (const bool langPackMode : {false, true}) {
        const SharedProjectState read = SharedProjectState::fromList(state.toList(langPackMode));
        // Writing drops the 535 milliseconds, so 15:09:26.535 comes back as 15:09:26.000.
        EXPECT_EQ(read.nextRequestTime, state.nextRequestTime.addMSecs(-535)) << langPackMode;
        EXPECT_EQ(read.configVersion, state.configVersion);
        EXPECT_EQ(read.changeStamp, state.changeStamp);
        EXPECT_EQ(read.defaultLanguageInUse, langPackMode);
        EXPECT_EQ(read.langVersion, langPackMode ? 77 : 0);
        EXPECT_EQ(read.langChanged, langPackMode);
    }
}

// One list and the fields expected from it. The rows are filled by position, so the order of the
// members must match the order in the table; name labels a failing row.
struct ReadCase
{
    const char *name;
    QStringList list;
    bool validTime;
    qint64 configVersion;
    qint64 changeStamp;
    bool defaultLanguageInUse;
    qint64 langVersion;
    bool langChanged;
};

TEST(SharedProjectStateReading, MissingElementsKeepZeroAndBadTextReadsZeroOrFalse)
{
    const QString time = QStringLiteral("Sat Mar 14 15:09:26 2026");
    // fromList() gets no mode, so the length of the list alone decides which fields are read.
    // Numbers are decimal and must parse as a whole: "12abc" gives 0, not 12, and "0x10" gives 0,
    // not 16. A flag is true only for the word "true" in any case; "1" and "yes" are false. A bad
    // element does not stop the ones after it: "tomorrow" leaves the time invalid, yet version 4
    // is read. Negative numbers are kept as they are.
    const QList<ReadCase> cases = {
        {"empty", {}, false, 0, 0, false, 0, false},
        {"time only", {time}, true, 0, 0, false, 0, false},
        {"two elements", {time, QStringLiteral("5")}, true, 5, 0, false, 0, false},
        {"three elements in language-pack mode",
         {time, QStringLiteral("5"), QStringLiteral("9")},
         true,
         5,
         9,
         false,
         0,
         false},
        {"unparsable numbers",
         {time, QStringLiteral("12abc"), QStringLiteral(""), QStringLiteral("true"),
          QStringLiteral("0x10"), QStringLiteral("false")},
         true,
         0,
         0,
         true,
         0,
         false},
        {"flags in any case",
         {time, QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("TrUe"),
          QStringLiteral("3"), QStringLiteral("TRUE")},
         true,
         1,
         2,
         true,
         3,
         true},
        {"other flag texts",
         {time, QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("3"),
          QStringLiteral("yes")},
         true,
         1,
         2,
         false,
         3,
         false},
        {"unparsable time",
         {QStringLiteral("tomorrow"), QStringLiteral("4")},
         false,
         4,
         0,
         false,
         0,
         false},
        {"negative numbers",
         {time, QStringLiteral("-3"), QStringLiteral("-4")},
         true,
         -3,
         -4,
         false,
         0,
         false},
    };
    for (const ReadCase &c : cases) {
        const SharedProjectState read = SharedProjectState::fromList(c.list);
        EXPECT_EQ(read.nextRequestTime.isValid(), c.validTime) << c.name;
        EXPECT_EQ(read.configVersion, c.configVersion) << c.name;
        EXPECT_EQ(read.changeStamp, c.changeStamp) << c.name;
        EXPECT_EQ(read.defaultLanguageInUse, c.defaultLanguageInUse) << c.name;
        EXPECT_EQ(read.langVersion, c.langVersion) << c.name;
        EXPECT_EQ(read.langChanged, c.langChanged) << c.name;
    }
}

// A held state, a state read from the store, and what held must contain after the merge. Filled by
// position, like ReadCase.
struct CompareCase
{
    const char *name;
    bool langPackMode;
    qint64 heldVersion, heldStamp, heldLang;
    qint64 readVersion, readStamp, readLang;
    bool readDefaultLanguage, readLangChanged;
    bool configChanged, stampChanged;
    qint64 version, stamp, lang;
    bool defaultLanguage;
};

// Version and stamp are judged separately, and only a strictly higher value counts as newer: stamp
// 101 over 100 sets stampChanged while version 5 stays. In language-pack mode, a read state with
// langChanged set is taken even with a lower version: held 5 and read 3 end at 3, with language
// version 9. Without that flag the same 3 is refused and the language fields stay too.
TEST(SharedProjectStateComparing, TakesWhatIsNewer)
{
    const QList<CompareCase> cases = {
        // name, mode, held v/s/l, read v/s/l, read default, read langChanged,
        //   config, stamp changed, resulting v/s/l, default
        {"nothing newer", false, 5, 100, 0, 5, 100, 0, false, false, false, false, 5, 100, 0,
         false},
        {"higher version", false, 5, 100, 0, 6, 100, 0, false, false, true, false, 6, 100, 0,
         false},
        {"higher stamp", false, 5, 100, 0, 5, 101, 0, false, false, false, true, 5, 100 + 1, 0,
         false},
        {"both higher", false, 5, 100, 0, 7, 200, 0, false, false, true, true, 7, 200, 0, false},
        {"lower version and stamp", false, 5, 100, 0, 4, 99, 0, false, false, false, false, 5, 100,
         0, false},
        {"language fields ignored outside language-pack mode", false, 5, 100, 1, 6, 100, 9, true,
         true, true, false, 6, 100, 1, false},
        {"higher version takes the language fields", true, 5, 100, 1, 6, 100, 9, true, false, true,
         false, 6, 100, 9, true},
        {"only the language pack changed: a lower version is taken", true, 5, 100, 1, 3, 100, 9,
         true, true, true, false, 3, 100, 9, true},
        {"lower version without language change", true, 5, 100, 1, 3, 100, 9, true, false, false,
         false, 5, 100, 1, false},
        {"equal stamp leaves stampChanged false", true, 5, 100, 1, 5, 100, 1, false, false, false,
         false, 5, 100, 1, false},
    };
    for (const CompareCase &c : cases) {
        // A fresh held state for each row, because takeNewer() changes the object it is called on.
        // Its default-language flag is left at its initial value, so a true in the result can only
        // come from the read state.
        SharedProjectState held;
        held.configVersion = c.heldVersion;
        held.changeStamp = c.heldStamp;
        held.langVersion = c.heldLang;
        SharedProjectState read;
        read.configVersion = c.readVersion;
        read.changeStamp = c.readStamp;
        read.langVersion = c.readLang;
        read.defaultLanguageInUse = c.readDefaultLanguage;
        read.langChanged = c.readLangChanged;
        const SharedProjectState::Changes changes = held.takeNewer(read, c.langPackMode);
        EXPECT_EQ(changes.configChanged, c.configChanged) << c.name;
        EXPECT_EQ(changes.stampChanged, c.stampChanged) << c.name;
        EXPECT_EQ(held.configVersion, c.version) << c.name;
        EXPECT_EQ(held.changeStamp, c.stamp) << c.name;
        EXPECT_EQ(held.langVersion, c.lang) << c.name;
        EXPECT_EQ(held.defaultLanguageInUse, c.defaultLanguage) << c.name;
        // Checked for the rows that read langChanged as true as well: the flag steers the merge
        // but is not carried over into the held state.
        EXPECT_FALSE(held.langChanged) << c.name;
    }
}

} // namespace
