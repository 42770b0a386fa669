/*
 * Checks RegistryKey within one process against the settings files it stores into. Values go in
 * through RegistryKey or QSettings and are read back through either, so the two views of one file
 * must agree; further cases look at key existence, refused names, the file's size and time, and
 * the raw bytes of a value. The fixture empties the stores before each case, so a case can rely
 * only on what it wrote itself, often in an earlier step.
 */
#include "RegistryCases.h"

#include <platform/Registry.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using kpallex::test::kCommonKey;
using kplatform::RegistryHive;
using kplatform::RegistryKey;
using kplatform::RegistryType;
using kplatform::RegistryValue;

namespace {

// QSettings cannot be copied, so the braced list builds the result directly in the caller.
// Organisation and application match the second and third parts of kCommonKey.
QSettings moduleSettings()
{
    // The module's own settings store.
    return {QSettings::NativeFormat, QSettings::UserScope, "Halvern", "Vivura"};
}

// Every case starts from empty settings stores, also when the cases share one process.
class Registry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both variables must name throwaway folders before a case runs, because the whole tree
        // below each is deleted. Each value is taken as one path, not as a colon-separated list.
        for (const char *folder : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
            QDir(qEnvironmentVariable(folder)).removeRecursively();
    }
};

TEST_F(Registry, ReadsBackEveryValueWithItsType)
{
    RegistryKey key(RegistryHive::CurrentUser, kpallex::test::kRegistryCasesKey);
    for (const auto &c : kpallex::test::registryCases()) {
        SCOPED_TRACE(c.name);
        // All cases share one key and differ by value name, so a value is read back while the
        // earlier ones still lie beside it.
        ASSERT_TRUE(key.write(c.name, c.value));
        const auto value = key.read(c.name);
        ASSERT_TRUE(value.has_value());
        // Compared apart from the value, so that a failure shows whether the type itself was lost,
        // for example a DWORD that came back as text.
        EXPECT_EQ(value->type, c.value.type);
        EXPECT_TRUE(*value == c.value);
    }
}

TEST_F(Registry, MapsTheKeyPathOntoTheGroupOfTheModuleSettings)
{
    // The path "Software\Halvern\Vivura\6.0\Common" splits in two: Halvern and Vivura choose the
    // settings file, and the rest becomes the group "6.0/Common" inside it.
    RegistryKey key(RegistryHive::CurrentUser, kCommonKey);
    ASSERT_TRUE(key.write("InstallRoot", RegistryValue::fromText(u"/opt/vivura")));
    // 28 is 0x1c, padded to eight hex digits in the stored form checked below.
    ASSERT_TRUE(key.write("InfoHD3t", RegistryValue::fromDword(28)));

    QSettings settings = moduleSettings();
    EXPECT_EQ(settings.value("6.0/Common/InstallRoot").toString(), "/opt/vivura");
    // The settings file holds the documented text form of a DWORD.
    EXPECT_EQ(settings.value("6.0/Common/InfoHD3t").toString(), "dword:0000001c");
    // The settings object is already open here, so this write must also show through it. "%A" is
    // stored as UTF-16 bytes, low byte first: 25,00 for the percent sign, 41,00 for the letter,
    // then 00,00 as terminator.
    ASSERT_TRUE(key.write("Expandable", RegistryValue::fromExpandText(u"%A")));
    EXPECT_EQ(settings.value("6.0/Common/Expandable").toString(), "hex(2):25,00,41,00,00,00");
    EXPECT_EQ(
        QString::fromStdString(kplatform::registryFilePath(RegistryHive::CurrentUser, kCommonKey)),
        settings.fileName());
}

TEST_F(Registry, SeesWhatTheModuleWroteThroughItsSettings)
{
    {
        QSettings settings = moduleSettings();
        settings.setValue("6.0/Common/text", QStringLiteral("from the module"));
        // The length is given because the first byte is zero, which would otherwise end the array
        // at once.
        settings.setValue("6.0/Common/bytes", QByteArray("\x00\xff", 2));
        settings.setValue("6.0/Common/list", QStringList{"a", "b"});
        settings.setValue("6.0/Common/number", 42);
        // Puts the values into the file before a RegistryKey looks for them.
        settings.sync();
    }
    const RegistryKey key(RegistryHive::CurrentUser, kCommonKey);
    EXPECT_TRUE(*key.read("text") == RegistryValue::fromText(u"from the module"));
    EXPECT_TRUE(*key.read("bytes") == RegistryValue::fromBytes({0x00, 0xff}));
    EXPECT_TRUE(*key.read("list") == RegistryValue::fromTexts({u"a", u"b"}));
    // QSettings keeps no integer type in its file: a number it wrote reads as text.
    EXPECT_TRUE(*key.read("number") == RegistryValue::fromText(u"42"));
}

TEST_F(Registry, ListsValuesAndSubkeysAndTellsWhetherAKeyExists)
{
    RegistryKey common(RegistryHive::CurrentUser, kCommonKey);
    RegistryKey child(RegistryHive::CurrentUser, std::string(kCommonKey) + "\\khdinfo");
    EXPECT_FALSE(common.exists());
    EXPECT_TRUE(common.create());
    EXPECT_FALSE(common.exists()); // a key without values has no place in the settings file

    // The parent gets no value of its own, yet it exists from now on because a key below it holds
    // one.
    ASSERT_TRUE(child.write("InfoCurHardInfo", RegistryValue::fromText(u"a|b")));
    EXPECT_TRUE(common.exists());
    EXPECT_TRUE(common.valueNames().empty());
    // Only the name of the direct child is listed, not its full path or the value inside it.
    EXPECT_EQ(common.subkeyNames(), std::vector<std::string>{"khdinfo"});

    ASSERT_TRUE(common.write("InfoHD3_C", RegistryValue::fromText(u"0123")));
    EXPECT_EQ(common.valueNames(), std::vector<std::string>{"InfoHD3_C"});
    EXPECT_EQ(child.valueNames(), std::vector<std::string>{"InfoCurHardInfo"});
}

TEST_F(Registry, RemovesAValueButNotASubkeyOfTheSameName)
{
    RegistryKey key(RegistryHive::CurrentUser, kCommonKey);
    // In the settings file the value is "6.0/Common/shared" and the subkey's value
    // "6.0/Common/shared/inner". QSettings::remove on the first name would also drop everything
    // under it, so the removal has to spare the subkey.
    RegistryKey sameName(RegistryHive::CurrentUser, std::string(kCommonKey) + "\\shared");
    ASSERT_TRUE(key.write("shared", RegistryValue::fromDword(1)));
    ASSERT_TRUE(sameName.write("inner", RegistryValue::fromText(u"kept")));
    ASSERT_TRUE(key.write("other", RegistryValue::fromText(u"kept too")));

    EXPECT_TRUE(key.remove("shared"));
    EXPECT_FALSE(key.read("shared").has_value());
    EXPECT_TRUE(*sameName.read("inner") == RegistryValue::fromText(u"kept"));
    EXPECT_TRUE(*key.read("other") == RegistryValue::fromText(u"kept too"));
    // Removing what is not there leaves it not there.
    EXPECT_TRUE(key.remove("shared"));
    EXPECT_TRUE(key.remove("never"));
}

TEST_F(Registry, RefusesPathsAndNamesThatDoNotNameOneValue)
{
    // A usable path has Software, an organisation and an application, with no empty part and no
    // "..". A slash is refused because QSettings separates groups with it: "a/b" would land in the
    // same place as the two keys "a\b".
    const std::vector<std::string> badPaths = {
        "",
        "Software",
        "Software\\Halvern",
        "Hardware\\Halvern\\Vivura",
        "Software\\..\\Vivura\\x",
        "Software\\Halvern\\..\\x",
        "Software\\Halvern\\Vivura\\\\x",
        "Software\\Halvern\\Vivura\\a/b",
        "Software\\Hal/vern\\Vivura",
        "Software\\Halvern\\Vivura\\",
    };
    for (const auto &path : badPaths) {
        SCOPED_TRACE(path);
        // A bad path does not stop construction; it gives an invalid key whose reads and writes
        // fail.
        RegistryKey key(RegistryHive::CurrentUser, path);
        EXPECT_FALSE(key.isValid());
        EXPECT_FALSE(key.write("v", RegistryValue::fromText(u"x")));
        EXPECT_FALSE(key.read("v").has_value());
        EXPECT_TRUE(kplatform::registryFilePath(RegistryHive::CurrentUser, path).empty());
    }
    RegistryKey key(RegistryHive::CurrentUser, kCommonKey);
    for (const std::string name : {"", "a/b", "a\\b"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(key.write(name, RegistryValue::fromText(u"x")));
        EXPECT_FALSE(key.read(name).has_value());
    }
    // A text of exactly the DWORD or expandable-text form would read back as that type.
    for (const std::u16string text : {u"dword:0000001c", u"hex(2):25,00,00,00", u"hex(2):"}) {
        // Only the exact forms are refused: the shared table stores "dword:1c" and "hex(2):zz" as
        // plain text. The read that follows shows that a refused write left nothing behind.
        EXPECT_FALSE(key.write("v", RegistryValue::fromText(text)));
        EXPECT_FALSE(key.read("v").has_value());
    }
}

TEST_F(Registry, AcceptsAnyCaseOfSoftwareAndOtherApplications)
{
    // Only the case of the first path part differs from kCommonKey, so both must reach the same
    // value.
    RegistryKey upper(RegistryHive::CurrentUser, "SOFTWARE\\Halvern\\Vivura\\6.0\\Common");
    ASSERT_TRUE(upper.write("v", RegistryValue::fromDword(7)));
    EXPECT_TRUE(*RegistryKey(RegistryHive::CurrentUser, kCommonKey).read("v") ==
                RegistryValue::fromDword(7));

    // The file follows the path's organisation and application, here Other and Tool, and is not
    // tied to one product.
    RegistryKey other(RegistryHive::CurrentUser, "Software\\Other\\Tool\\x");
    ASSERT_TRUE(other.write("v", RegistryValue::fromText(u"elsewhere")));
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Other", "Tool");
    EXPECT_EQ(settings.value("x/v").toString(), "elsewhere");

    // With nothing after the application there is no group, so the value sits at the top of the
    // file. The subkey "6.0" listed at the end comes from the first write of this case.
    RegistryKey top(RegistryHive::CurrentUser, "Software\\Halvern\\Vivura");
    ASSERT_TRUE(top.write("top", RegistryValue::fromText(u"at the top")));
    EXPECT_EQ(moduleSettings().value("top").toString(), "at the top");
    EXPECT_EQ(top.subkeyNames(), std::vector<std::string>{"6.0"});
}

TEST_F(Registry, KeepsCurrentUserAndLocalMachineApart)
{
    RegistryKey machine(RegistryHive::LocalMachine, kCommonKey);
    RegistryKey user(RegistryHive::CurrentUser, kCommonKey);
    ASSERT_TRUE(machine.write("InstallRoot", RegistryValue::fromText(u"/machine")));
    // QSettings in user scope falls back to the system-wide files by default, so a machine value
    // could show up here; the user key must not see it.
    EXPECT_FALSE(user.read("InstallRoot").has_value());
    EXPECT_FALSE(user.exists());
    ASSERT_TRUE(user.write("InstallRoot", RegistryValue::fromText(u"/user")));
    EXPECT_TRUE(*machine.read("InstallRoot") == RegistryValue::fromText(u"/machine"));
    EXPECT_NE(kplatform::registryFilePath(RegistryHive::LocalMachine, kCommonKey),
              kplatform::registryFilePath(RegistryHive::CurrentUser, kCommonKey));
}

// Another process re-reads the file only when its size or its time in milliseconds changed, so
// a rewrite of the same size must move the time on even when the clock has not (here the file's
// time is set ahead of the clock, which is what a second write in the same millisecond sees).
TEST_F(Registry, ASameSizeRewriteMovesTheFileTimeOn)
{
    RegistryKey key(RegistryHive::CurrentUser, kCommonKey);
    const QString file =
        QString::fromStdString(kplatform::registryFilePath(RegistryHive::CurrentUser, kCommonKey));
    ASSERT_TRUE(key.write("InfoHD3t", RegistryValue::fromDword(1)));
    const QDateTime ahead = QDateTime::currentDateTime().addSecs(5);
    // The days 2 to 4 are stored as eight hex digits like the first value, so the file size cannot
    // change and only the time can reveal the rewrite.
    for (uint32_t day = 2; day < 5; ++day) {
        const qint64 sizeBefore = QFileInfo(file).size();
        // The access time is left alone and the modification time is set to the same whole second
        // in each round. A write that merely took the current time would land about five seconds
        // earlier and fail the last check.
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(ahead.toSecsSinceEpoch()), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
        const QDateTime timeBefore = QFileInfo(file).lastModified();
        ASSERT_TRUE(key.write("InfoHD3t", RegistryValue::fromDword(day)));
        EXPECT_EQ(QFileInfo(file).size(), sizeBefore);
        EXPECT_GT(QFileInfo(file).lastModified(), timeBefore);
    }
}

TEST_F(Registry, GivesTheRawDataAWindowsReaderSees)
{
    struct Case
    {
        const char *name;
        RegistryValue value;
        std::vector<uint8_t> raw;
    };
    // Texts are UTF-16 with the low byte first and end in a two-byte zero: U+20AC gives ac 20. The
    // DWORD 0x0102031c gives 1c 03 02 01. A list ends each element and then itself with such a
    // zero, so {"a", ""} takes 2 + 2 + 2 + 2 = 8 bytes. An empty list has the same bytes as an
    // empty text, and only the type tells them apart.
    const std::vector<Case> cases = {
        {"text", RegistryValue::fromText(u"A\u20ac"), {'A', 0, 0xac, 0x20, 0, 0}},
        {"empty text", RegistryValue::fromText(u""), {0, 0}},
        {"expandable text", RegistryValue::fromExpandText(u"%"), {'%', 0, 0, 0}},
        {"dword", RegistryValue::fromDword(0x0102031c), {0x1c, 0x03, 0x02, 0x01}},
        {"bytes", RegistryValue::fromBytes({9, 8}), {9, 8}},
        {"list", RegistryValue::fromTexts({u"a", u""}), {'a', 0, 0, 0, 0, 0, 0, 0}},
        {"empty list", RegistryValue::fromTexts({}), {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.rawData(), c.raw);
    }
}

} // namespace
