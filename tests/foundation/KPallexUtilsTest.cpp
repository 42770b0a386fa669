// Names and values that do not depend on what a process fixed once: the module-version rule,
// the random-interval rule, the filter digest and compact JSON against Python, the service URLs
// and the encrypted JSON copy.
#include "foundation/KPallexUtils.h"
#include "foundation/KPallexConfig.h"

#include "KPallexAes.h"
#include "KPallexExport.h"

#include "FoundationTestSupport.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

using namespace kpallex::test;
using namespace KPallexUtils;

namespace {

// Runs the script with python3, feeding input on standard input, and returns what it wrote to
// standard output. A non-zero exit is recorded with EXPECT because ASSERT cannot be used in a
// function that returns a value. The output still comes back after such a failure, so the caller's
// own comparison usually fails next to it.
QByteArray python(const QString &script, const QByteArray &input)
{
    QByteArray out;
    EXPECT_EQ(
        runProcess(QStringLiteral("python3"), {QStringLiteral("-c"), script}, &out, 30000, input),
        0);
    return out;
}

// The independent computation: Python's canonical compact JSON and its MD5.
const QString kPythonDigest = QStringLiteral(
    "import sys, json, hashlib\n"
    "obj = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
    "text = json.dumps(obj, sort_keys=True, separators=(',', ':'), ensure_ascii=False)\n"
    "sys.stdout.write(hashlib.md5(text.encode('utf-8')).hexdigest())\n");

// Writes bytes to the underlying buffer, since keys and texts may hold characters that a text
// stream would encode by the locale. The digest script above prints hexadecimal digits alone and
// has no such need.
const QString kPythonCompact = QStringLiteral(
    "import sys, json\n"
    "obj = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
    "text = json.dumps(obj, sort_keys=True, separators=(',', ':'), ensure_ascii=False)\n"
    "sys.stdout.buffer.write(text.encode('utf-8'))\n");

// Gives empty bytes both for an empty file and for one that cannot be opened, so a caller that
// needs the file to exist has to check for content first.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(KPallexModuleVersion, IsTheFolderNameAfterItsFirstUnderscore)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/opt/vivura/kpallex_6.0.0.17/libkpallex.so", "6.0.0.17"},
        {"/opt/vivura/kpallex_6.0.0.17_beta/libkpallex.so", "6.0.0.17_beta"},
        {"/opt/vivura/kpallex/libkpallex.so", "0.0.0.0"},
        {"/opt/vivura/kpallex_/libkpallex.so", "0.0.0.0"},
        {"libkpallex.so", "0.0.0.0"},
        {"", "0.0.0.0"},
    };
    for (const auto &[path, version] : cases)
        EXPECT_EQ(versionFromModulePath(QString::fromLatin1(path)), QLatin1String(version)) << path;
}

// The expected values follow low + (high - low) * r / 2^32, rounded down and then raised to at
// least 1, where r is the 32-bit random draw. For 1800..3600 and r = 0x80000000 that is 1800 +
// 1800 / 2 = 2700; for the largest r the product is just under 1800, which gives 3599.
TEST(KPallexRandomInterval, DrawsUniformlyBelowTheHighBound)
{
    // The limits matter for the last case: the span from kMin to kMax is 4294967295, which does
    // not fit a qint32, and its product with r needs 64 bits. The result is kMin + 4294967294 =
    // kMax - 1.
    constexpr qint32 kMax = std::numeric_limits<qint32>::max();
    constexpr qint32 kMin = std::numeric_limits<qint32>::min();
    constexpr quint32 kTop = std::numeric_limits<quint32>::max();
    struct Case
    {
        qint32 low, high;
        quint32 r;
        qint32 expected;
    } cases[] = {
        {1800, 3600, 0, 1800},
        {1800, 3600, kTop, 3599}, // high itself never comes
        {1800, 3600, 0x80000000u, 2700},
        {1800, 1800, kTop, 1800},  // equal bounds give low
        {3600, 1800, 12345, 3600}, // inverted bounds give low instead of wrapping around
        {-50, -10, kTop, 1},       // never below one second
        {-100, 10, 0, 1},
        {-100, 1000, kTop, 999},
        {0, 0, 0, 1},
        {kMin, kMax, kTop, kMax - 1}, // the widest span still fits
    };
    for (const Case &c : cases)
        EXPECT_EQ(randomIntervalBetween(c.low, c.high, c.r), c.expected)
            << c.low << ".." << c.high << " r=" << c.r;
}

// Each map goes to Python as JSON and is parsed and written again there in canonical form, so the
// layout of the JSON sent has no influence on the expected digest. What is compared is how
// filtersMd5 itself orders, separates and escapes.
TEST(KPallexFiltersDigest, EqualsPythonsMd5OfCanonicalJson)
{
    const QVariantMap maps[] = {
        {},
        {{"cid", "12345"}, {"hdid", "0123456789abcdef0123456789abcdef"}, {"lang", "en_US"}},
        {{"version", "12.1.0.23456"},
         {"osname", "Linux"},
         {"osversion", "6.1"},
         {"distrib_number", ""},
         {"device_type", "pc"},
         {"product_type", "home"},
         {"user_id", "0"},
         {"latest_login_user_id", "0"},
         {"company_id", "0"}},
        {{"quote\"and\\backslash", "tab\there\nnewline"}, {"ctl", QString(QChar(0x1f))}},
        {{"name", QString::fromUtf8("Zoë 日本語 \xF0\x9F\x98\x80")}, {"a", "/slash/"}},
    };
    for (const QVariantMap &map : maps) {
        const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(map)).toJson();
        EXPECT_EQ(filtersMd5(map), QString::fromLatin1(python(kPythonDigest, json)))
            << json.constData();
    }
}

// Both maps end up with the same three pairs, one filled as b, a, c and the other as c, a, b.
// QVariantMap iterates by key, so the order of filling must leave no trace in the digest.
TEST(KPallexFiltersDigest, DoesNotDependOnInsertionOrder)
{
    QVariantMap forward, backward;
    const QStringList keys = {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")};
    for (const QString &key : keys)
        forward.insert(key, key + QStringLiteral("-value"));
    for (auto it = keys.crbegin(); it != keys.crend(); ++it)
        backward.insert(*it, *it + QStringLiteral("-value"));
    EXPECT_EQ(filtersMd5(forward), filtersMd5(backward));
    // MD5 gives 16 bytes, hence 32 digits, and Python's hexdigest writes them in lower case.
    EXPECT_EQ(filtersMd5(forward).size(), 32);
    EXPECT_EQ(filtersMd5(forward), filtersMd5(forward).toLower());
}

// The object is filled out of order and must come out as a, m, z, é, with é last because its code
// point lies above that of z. The nested object is sorted too, so its b comes before y. Null,
// booleans, an empty object inside an array and escaped characters go through the same comparison
// with Python.
TEST(KPallexJsonData, IsCompactJsonWithKeysAscending)
{
    QJsonObject object;
    object.insert(QStringLiteral("z"), QStringLiteral("last"));
    object.insert(QStringLiteral("a"), QJsonObject{{"y", true}, {"b", QJsonValue::Null}});
    object.insert(QStringLiteral("m"), QJsonArray{QStringLiteral("x"), false, QJsonObject{}});
    object.insert(QStringLiteral("é"), QStringLiteral("\"quoted\" \\ \t"));
    const QByteArray text = getJsonData(object);
    EXPECT_EQ(text, python(kPythonCompact, QJsonDocument(object).toJson()));
    // These two expectations are spelled out as literals, so they hold the format even without
    // Python. Numbers given as strings stay quoted strings.
    EXPECT_EQ(getJsonData(QJsonObject()), QByteArrayLiteral("{}"));
    EXPECT_EQ(getJsonData(QJsonObject{{"filters", QJsonObject{{"b", "2"}, {"a", "1"}}}}),
              QByteArrayLiteral("{\"filters\":{\"a\":\"1\",\"b\":\"2\"}}"));
}

// Each test writes a host configuration, loads a KPallexConfig from it and looks at the URLs it
// builds. gtest makes a new fixture for every test, so no loaded configuration passes from one to
// the next.
class KPallexEndpoints : public ::testing::Test
{
protected:
    // The host file has to be written before load(), because the configuration keeps the domains
    // it finds at that moment.
    void configure(const QStringList &hostLines)
    {
        writeHostConfig(hostLines);
        m_store = KPallexConfig::createSettingsStore();
        m_config.reset(new KPallexConfig(m_store));
        m_config->load();
    }
    QSharedPointer<QSettings> m_store;
    // Declared after m_store, so it is destroyed before the store it was built on.
    QScopedPointer<KPallexConfig> m_config;
};

// The ids come from the API domain and the language probe from the CDN domain. The flag of
// langProbeUrl chooses en_US when true and the host's interface language, here fr_FR, when false.
// The project id 1234567890123 is larger than 32 bits and must appear in the path uncut.
TEST_F(KPallexEndpoints, BuildTheServiceUrlsFromTheHostsDomains)
{
    configure({QStringLiteral("domains/office_config_api=https://api.example.com"),
               QStringLiteral("domains/office_config_cdn=https://cdn.example.com"),
               QStringLiteral("info/uiLanguage=fr_FR")});
    const std::pair<QUrl, const char *> urls[] = {
        {m_config->idsUrl(60), "https://api.example.com/api/v3/project/60/ids"},
        {m_config->langProbeUrl(60, true), "https://cdn.example.com/api/v3/project/60/lan/en_US"},
        {m_config->langProbeUrl(60, false), "https://cdn.example.com/api/v3/project/60/lan/fr_FR"},
        {m_config->idsUrl(1234567890123),
         "https://api.example.com/api/v3/project/1234567890123/ids"},
    };
    for (const auto &[url, expected] : urls)
        EXPECT_EQ(url.toString(), QLatin1String(expected));
}

TEST_F(KPallexEndpoints, ProbeUrlNamesTheDevicesBucket)
{
    // A host id of 1234567 puts the device in bucket 0x1234567 & 0xff = 103.
    configure({QStringLiteral("domains/office_config_cdn=https://cdn.example.com"),
               QStringLiteral("info/hostHdid=1234567")});
    // The result also shows that the id is read as hexadecimal: taken as a decimal number, 1234567
    // is 0x12d687 and would give bucket 135.
    EXPECT_EQ(m_config->probeUrl(60).toString(),
              QStringLiteral("https://cdn.example.com/api/v3/project/60/bucket/103/ver"));
}

// Domain and path are joined as they are. The slash that ends the domain and the one that begins
// the path both stay, so a change that tidies URLs would alter the address asked for.
TEST_F(KPallexEndpoints, KeepTheDoubleSlashOfADomainEndingInOne)
{
    configure({QStringLiteral("domains/office_config_api=https://api.example.com/")});
    EXPECT_EQ(m_config->idsUrl(60).toString(),
              QStringLiteral("https://api.example.com//api/v3/project/60/ids"));
}

// With no domain configured, domainUrl gives an empty text even though a path was passed, and
// idsUrl becomes a relative URL without a leading slash. Such a URL names no server.
TEST_F(KPallexEndpoints, HaveNoSchemeOrHostWithoutDomains)
{
    configure({});
    EXPECT_TRUE(domainUrl(QStringLiteral("office_config_api"), QStringLiteral("/")).isEmpty());
    EXPECT_EQ(m_config->idsUrl(60).toString(), QStringLiteral("api/v3/project/60/ids"));
}

// Rewriting the host file alone changes nothing in a loaded configuration: idsUrl still names
// one.example until loadServerUrls() reads the domains again.
TEST_F(KPallexEndpoints, AreReadAgainOnReload)
{
    configure({QStringLiteral("domains/office_config_api=https://one.example")});
    writeHostConfig({QStringLiteral("domains/office_config_api=https://two.example")});
    EXPECT_EQ(m_config->idsUrl(60).host(), QStringLiteral("one.example"));
    m_config->loadServerUrls();
    EXPECT_EQ(m_config->idsUrl(60).host(), QStringLiteral("two.example"));
}

// The key and the initialization vector are 16 Latin-1 characters each, which makes the 16 bytes
// that AES-128 in CBC mode needs for both.
class KPallexEncryptedJson : public ::testing::Test
{
protected:
    const QString m_key = QStringLiteral("0123456789abcdef");
    const QString m_iv = QStringLiteral("abcdef9876543210");
    const QString m_path = makeDir(QStringLiteral("data")) + QStringLiteral("/kpallex_60_7.data");
    const QJsonObject m_object{{"module", QJsonObject{{"5", QStringLiteral("on")}}},
                               {"version", 7}};
};

// Decrypting with a separate program shows that the file is plain AES-128-CBC output with standard
// padding and no header of its own. openssl takes the key and vector in hexadecimal, so the 16
// characters are passed as 32 digits.
TEST_F(KPallexEncryptedJson, WritesIndentedJsonThatOpensslDecrypts)
{
    writeEncryptedJson(m_object, m_path, m_key, m_iv);
    QByteArray plain;
    ASSERT_EQ(
        runProcess(QStringLiteral("openssl"),
                   {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-128-cbc"),
                    QStringLiteral("-K"), QString::fromLatin1(m_key.toLatin1().toHex()),
                    QStringLiteral("-iv"), QString::fromLatin1(m_iv.toLatin1().toHex()),
                    QStringLiteral("-in"), m_path},
                   &plain),
        0);
    EXPECT_EQ(plain, QJsonDocument(m_object).toJson(QJsonDocument::Indented));
    // Pins the indentation itself, four spaces a level, rather than relying only on the comparison
    // with Qt's writer.
    EXPECT_TRUE(plain.contains("\n    \"module\": {\n        \"5\": \"on\"\n    },"));
}

TEST_F(KPallexEncryptedJson, WritesNothingForAnEmptyObject)
{
    writeEncryptedJson(QJsonObject(), m_path, m_key, m_iv);
    EXPECT_FALSE(QFile::exists(m_path));
}

// A key of nine characters is no AES key length, so the second write fails at encryption. The file
// must then hold the same bytes as before.
TEST_F(KPallexEncryptedJson, FailedEncryptionLeavesThePreviousCopyWhole)
{
    writeEncryptedJson(m_object, m_path, m_key, m_iv);
    const QByteArray previous = readFile(m_path);
    // Without this check two failed reads would both give empty bytes, and the comparison below
    // would pass with no file at all.
    ASSERT_FALSE(previous.isEmpty());
    writeEncryptedJson(QJsonObject{{"other", 1}}, m_path, QStringLiteral("short key"), m_iv);
    EXPECT_EQ(readFile(m_path), previous);
    // One entry in the folder means that the failed write left no partial or temporary file beside
    // the copy.
    EXPECT_EQ(QDir(QFileInfo(m_path).absolutePath()).entryList(QDir::Files).size(), 1);
}

// The missing folder is not created on the way; the call returns and leaves nothing behind.
TEST_F(KPallexEncryptedJson, UnopenablePathWritesNothing)
{
    const QString path = root() + QStringLiteral("/missing-folder/kpallex_60_7.data");
    writeEncryptedJson(m_object, path, m_key, m_iv);
    EXPECT_FALSE(QFile::exists(path));
}
