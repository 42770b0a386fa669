// Resolving answers and documents, in both protocol modes, as tables of cases.
#include "exchange/KPallexResolveData.h"
#include "exchange/KPallexValue.h"
#include "store/KPallexClock.h"
#include "store/KPallexDataImpl.h"

#include "KPallexAes.h"
#include "ProtocolFixtures.h"
#include "TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace exchangetest;

namespace {

// Key and IV are 16 bytes each, as AES-128 in CBC mode needs. The openssl runs below get the same
// bytes in hex.
const QByteArray kKey = "0123456789abcdef";
const QByteArray kIv = "fedcba9876543210";
// Mode 1 is the JSON form and mode 2 the protobuf form. Tests that loop over both expect the same
// outcome from each.
constexpr int kModes[] = {1, 2};

// The key argument only affects how the body is encrypted; the payload itself always carries kKey.
// Passing another key together with encrypt therefore gives a payload that its own key cannot
// open, which is how the decryption failures are made. Without encrypt the argument has no effect.
ResponsePayload payloadOf(int mode, const QByteArray &body, bool encrypt = false,
                          const QByteArray &key = kKey)
{
    ResponsePayload payload;
    payload.format = mode;
    payload.encrypted = encrypt;
    payload.data = encrypt ? KPallexAes::encrypt(key, kIv, body) : body;
    payload.key = kKey;
    payload.iv = kIv;
    return payload;
}

// The defaults describe success, so {true} alone means no error code, an empty text and a detail
// of 0.
struct Expected
{
    bool ok;
    qint32 code = KPallexError::NoError;
    QString text = QString();
    qint64 detail = 0;
};

// Compares all parts of the outcome, so a successful row also proves that no error was left in the
// record. Text and detail are compared even when the row leaves them at their defaults.
void expectOutcome(bool ok, const KPallexError &error, const Expected &expected)
{
    EXPECT_EQ(ok, expected.ok);
    EXPECT_EQ(error.code(), expected.code);
    EXPECT_EQ(error.text(), expected.text);
    EXPECT_EQ(error.detail(), expected.detail);
}

// --- probe answers ---

struct ProbeCase
{
    const char *name;
    ProbeAnswer answer;
    Expected expected;
    // Runs only for rows that resolve. The default does nothing, so failing rows can leave it out.
    std::function<void(const ProbeResult &)> check = [](const ProbeResult &) {};
};

// Starts from the default answer, a valid full download with code 0, version 5 and result type 2,
// and applies one change. Each row thus states only how it differs from an answer that resolves.
ProbeAnswer with(std::function<void(ProbeAnswer &)> change)
{
    ProbeAnswer answer;
    change(answer);
    return answer;
}

// The rows are independent of the mode. A member that is reset is missing in JSON but reads as its
// default in protobuf, and both must lead to the same result: a missing result type is reported as
// 0, and a missing code counts as 0, which is success.
std::vector<ProbeCase> probeCases()
{
    return {
        {"full download",
         ProbeAnswer(),
         {true},
         [](const ProbeResult &r) {
             EXPECT_EQ(r.code, 0);
             EXPECT_EQ(r.ver, 5);
             EXPECT_EQ(r.retType, 2);
             EXPECT_EQ(r.url, "https://cdn/full");
             EXPECT_EQ(r.md5, "0123456789abcdef0123456789abcdef");
             EXPECT_EQ(r.i18nVer, 0); // language fields only in language-pack mode
         }},
        {"patch download",
         with([](ProbeAnswer &a) {
             // Result type 3 needs the diff address only, so dropping the full address is no error
             // here.
             a.retType = 3;
             a.url.reset();
             a.diffUrl = "https://cdn/diff";
             a.diffVer = 1;
         }),
         {true},
         [](const ProbeResult &r) {
             EXPECT_EQ(r.retType, 3);
             EXPECT_EQ(r.diffUrl, "https://cdn/diff");
             EXPECT_EQ(r.diffVer, 1);
             EXPECT_TRUE(r.url.isEmpty());
         }},
        {"unchanged",
         with([](ProbeAnswer &a) {
             // Code 1110 is not 0 but still counts as success. The answer also carries version 5,
             // an address and a digest, yet the result keeps version 0 and empty strings: past the
             // code and message, a caller must not expect download fields to be filled.
             a.code = 1110;
             a.msg = "same";
         }),
         {true},
         [](const ProbeResult &r) {
             EXPECT_EQ(r.code, 1110);
             EXPECT_EQ(r.msg, "same");
             EXPECT_EQ(r.ver, 0);
             EXPECT_EQ(r.retType, 2);
             EXPECT_TRUE(r.url.isEmpty());
             EXPECT_TRUE(r.md5.isEmpty());
         }},
        {"service error",
         with([](ProbeAnswer &a) {
             // Any code handled as a service error ends up twice in the record: inside the text,
             // as "request error 503 busy", and as the number 503 in the detail.
             a.code = 503;
             a.msg = "busy";
         }),
         {false, KPallexError::HttpError, "request error 503 busy", 503}},
        {"version 0",
         with([](ProbeAnswer &a) { a.ver = 0; }),
         {false, KPallexError::ResultTypeError, "config version is 0."}},
        {"negative version",
         with([](ProbeAnswer &a) { a.ver = -7; }),
         {false, KPallexError::ResultTypeError, "config version is -7."}},
        {"empty md5",
         with([](ProbeAnswer &a) { a.md5 = ""; }),
         {false, KPallexError::Md5Mismatch, ""}},
        {"missing md5",
         with([](ProbeAnswer &a) { a.md5.reset(); }),
         {false, KPallexError::Md5Mismatch, ""}},
        {"patch without diff url",
         with([](ProbeAnswer &a) {
             // The full address is still set in this row. It does not stand in for the missing
             // diff address.
             a.retType = 3;
             a.diffUrl.reset();
         }),
         {false, KPallexError::DiffUrlMissing, "diff url is missing."}},
        {"full download without url",
         with([](ProbeAnswer &a) { a.url.reset(); }),
         {false, KPallexError::CdnUrlMissing, "config cdn url is missing."}},
        {"result type 1",
         with([](ProbeAnswer &a) { a.retType = 1; }),
         {false, KPallexError::ResultTypeError, "result type error 1."}},
        {"code left out",
         with([](ProbeAnswer &a) { a.code.reset(); }),
         {true},
         [](const ProbeResult &r) { EXPECT_EQ(r.ver, 5); }},
        {"result type missing",
         with([](ProbeAnswer &a) { a.retType.reset(); }),
         {false, KPallexError::ResultTypeError, "result type error 0."}},
    };
}

TEST(KPallexResolveData, ResolvesProbeAnswersInBothModes)
{
    for (const int mode : kModes) {
        for (const ProbeCase &c : probeCases()) {
            SCOPED_TRACE(std::string(modeName(mode)) + ": " + c.name);
            ProbeResult result;
            QByteArray head, tail;
            // 99 is a marker that no body here would produce by chance of being open: it must come
            // back unchanged, since the size is only written for encrypted bodies.
            qint64 size = 99;
            KPallexError error;
            error.reset(0);
            const bool ok = KPallexResolveData::resolveProbeData(
                60, payloadOf(mode, encodeProbe(mode, c.answer)), result, head, tail, size, &error,
                0);
            expectOutcome(ok, error, c.expected);
            EXPECT_EQ(size, 99); // an open body keeps the caller's size
            if (ok)
                c.check(result);
        }
    }
}

// After decryption, size, head and tail describe the plain text. The encrypted body is longer
// because of the padding, so measuring it instead would fail the size check. The default answer
// holds a 32-character digest and a 16-character address, so it is over 32 bytes and gets split
// into two ends of 16.
TEST(KPallexResolveData, DecryptsProbeAnswersAndReportsAFailedDecryption)
{
    for (const int mode : kModes) {
        SCOPED_TRACE(modeName(mode));
        const QByteArray body = encodeProbe(mode, ProbeAnswer());
        ProbeResult result;
        QByteArray head, tail;
        qint64 size = 0;
        KPallexError error;
        EXPECT_TRUE(KPallexResolveData::resolveProbeData(60, payloadOf(mode, body, true), result,
                                                         head, tail, size, &error, 0));
        EXPECT_EQ(size, body.size());
        EXPECT_EQ(head, body.left(16));
        EXPECT_EQ(tail, body.right(16));
        EXPECT_EQ(result.ver, 5);

        ProbeResult other;
        // This key is 16 bytes long as well, so the failure comes from the decrypted content and
        // not from a key of invalid length.
        const ResponsePayload wrongKey = payloadOf(mode, body, true, "another key 1234");
        expectOutcome(
            KPallexResolveData::resolveProbeData(60, wrongKey, other, head, tail, size, &error, 0),
            error, {false, KPallexError::DecryptError});
        // A failed decryption leaves the result as it was constructed.
        EXPECT_EQ(other.ver, 0);
    }
}

// Here openssl encrypts instead of KPallexAes. A mistake made the same way in encrypting and
// decrypting would cancel out in a round trip through KPallexAes, but not against another
// implementation.
TEST(KPallexResolveData, ReadsProbeAndIdsAnswersThatOpensslEncrypted)
{
    auto opensslEncrypt = [](const QByteArray &plain) {
        QByteArray cipher;
        // With -K and -iv, openssl uses the hex bytes as they are, deriving no key and writing no
        // salt header, so the output is plain CBC blocks. The check is an EXPECT because ASSERT
        // macros cannot be used in a lambda that returns a value.
        EXPECT_EQ(kpallex::test::runProcess("openssl",
                                            {"enc", "-aes-128-cbc", "-K",
                                             QString::fromLatin1(kKey.toHex()), "-iv",
                                             QString::fromLatin1(kIv.toHex())},
                                            &cipher, 60000, plain),
                  0);
        return cipher;
    };
    for (const int mode : kModes) {
        SCOPED_TRACE(modeName(mode));
        // The payload is made open and then switched to encrypted by hand, since payloadOf would
        // otherwise encrypt with KPallexAes.
        ResponsePayload payload = payloadOf(mode, QByteArray());
        payload.encrypted = true;
        payload.data = opensslEncrypt(encodeProbe(mode, ProbeAnswer()));
        ProbeResult result;
        QByteArray head, tail;
        qint64 size = 0;
        KPallexError error;
        EXPECT_TRUE(
            KPallexResolveData::resolveProbeData(60, payload, result, head, tail, size, &error, 0));
        EXPECT_EQ(result.md5, "0123456789abcdef0123456789abcdef");

        IdsAnswer answer;
        answer.ids = QList<qint64>{11, 12};
        // Only the data is swapped; key, IV and flag stay, so both kinds of answer are read under
        // the same settings.
        payload.data = opensslEncrypt(encodeIds(mode, answer));
        qint64 version = 0;
        QList<qint64> ids;
        EXPECT_TRUE(KPallexResolveData::resolveRequestData(60, payload, version, ids, head, tail,
                                                           size, &error));
        EXPECT_EQ(ids, (QList<qint64>{11, 12}));
    }
}

TEST(KPallexResolveData, ReportsProbeAnswersThatDoNotParse)
{
    // Each row fails at a different stage: text that is not JSON, JSON that parses but lacks
    // members, and protobuf bytes that all have the continuation bit set, so the first number
    // never ends. Mode 7 is neither form and is refused as a format mismatch, although "{}" would
    // parse as JSON.
    const struct
    {
        int mode;
        QByteArray body;
        qint32 code;
    } cases[] = {
        {1, "not json", KPallexError::JsonParseError},
        {1, "{\"code\":0}", KPallexError::JsonKeyMissing},
        {2, "\xff\xff\xff", KPallexError::ProtobufParseError},
        {7, "{}", KPallexError::FormatMismatch},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.constData());
        ProbeResult result;
        QByteArray head, tail;
        qint64 size = 0;
        KPallexError error;
        EXPECT_FALSE(KPallexResolveData::resolveProbeData(60, payloadOf(c.mode, c.body), result,
                                                          head, tail, size, &error, 0));
        EXPECT_EQ(error.code(), c.code);
    }
}

TEST(KPallexResolveData, SplitsHeadAndTailOnlyAbove32Bytes)
{
    // The tail starts with a value of its own, so the first call can show that it is left alone
    // and not cleared. At exactly 32 bytes the whole body goes into the head, and a caller that
    // reuses its tail keeps the old one.
    QByteArray head, tail = "kept";
    headTail16(QByteArray(32, 'a'), head, tail);
    EXPECT_EQ(head, QByteArray(32, 'a'));
    EXPECT_EQ(tail, "kept");
    // 33 bytes is the shortest body that is split: 16 bytes at each end, with the middle 'm' in
    // neither.
    const QByteArray body = QByteArray(16, 'h') + 'm' + QByteArray(16, 't');
    headTail16(body, head, tail);
    EXPECT_EQ(head, QByteArray(16, 'h'));
    EXPECT_EQ(tail, QByteArray(16, 't'));
}

// --- language probe ---

TEST(KPallexResolveData, ResolvesALanguageProbeAnswerWithAnOptionalPatchAddress)
{
    ProbeResult result;
    QByteArray head, tail;
    KPallexError error;
    // The payload says mode 1, but the fixture is protobuf written by protoc. It still resolves,
    // so the language probe is read as protobuf without regard to the payload's format.
    ResponsePayload payload = payloadOf(1, encodeFixture("GetI18nPackage", "lang_probe"));
    payload.encrypted = true; // never decrypted, whatever the flag says
    EXPECT_TRUE(KPallexResolveData::resolveLangProbeData(60, payload, result, head, tail, &error));
    EXPECT_FALSE(error.hasError());
    EXPECT_EQ(result.i18nVer, 8);
    EXPECT_EQ(result.i18nUrl, "https://cdn.example/lang/8");
    // Unlike the diff address of a type 3 probe answer, a missing language patch address is no
    // error; it stays empty.
    EXPECT_TRUE(result.i18nDiffUrl.isEmpty());

    // Both bytes have the continuation bit set, so the field tag never ends and parsing fails.
    payload.data = "\xff\xff";
    EXPECT_FALSE(KPallexResolveData::resolveLangProbeData(60, payload, result, head, tail, &error));
    EXPECT_EQ(error.code(), KPallexError::ProtobufParseError);
}

// --- ids answers ---

struct IdsCase
{
    const char *name;
    IdsAnswer answer;
    Expected expected;
    // What the caller's list and version must hold after the call, also for rows that fail.
    QList<qint64> ids = {};
    qint64 version = 0;
};

// Changes one thing in an answer that resolves: code 0, version 42 and an empty list.
IdsAnswer idsWith(std::function<void(IdsAnswer &)> change)
{
    IdsAnswer answer;
    change(answer);
    return answer;
}

TEST(KPallexResolveData, ResolvesIdsAnswersInBothModes)
{
    const std::vector<IdsCase> cases = {
        {"ids",
         idsWith([](IdsAnswer &a) {
             // The repeated 3 checks that order and duplicates are kept; the list is not treated
             // as a set.
             a.ids = QList<qint64>{3, 1, 3};
         }),
         {true},
         {3, 1, 3},
         42},
        {"empty list", IdsAnswer(), {true}, {}, 42},
        {"no ids member", idsWith([](IdsAnswer &a) { a.ids.reset(); }), {true}, {}, 42},
        {"code left out",
         idsWith([](IdsAnswer &a) {
             a.code.reset();
             a.ids = QList<qint64>{8};
         }),
         {true},
         {8},
         42},
        {"service error",
         idsWith([](IdsAnswer &a) {
             // The answer carries version 42, but the row expects -7 in both outputs. Those are
             // the markers the loop starts with, so a service error must leave the caller's
             // variables untouched.
             a.code = 403;
             a.msg = "denied";
         }),
         {false, KPallexError::HttpError, "request error 403 denied", 403},
         {-7},
         -7},
    };
    for (const int mode : kModes) {
        for (const IdsCase &c : cases) {
            SCOPED_TRACE(std::string(modeName(mode)) + ": " + c.name);
            // The outcome must not depend on encryption, so each row runs once open and once
            // encrypted.
            for (const bool encrypted : {false, true}) {
                const QByteArray body = encodeIds(mode, c.answer);
                // The -7 markers tell "not written" from "written as empty or 0". For the empty
                // list row, {-7} must become {}, which also shows that the ids replace the
                // caller's list and are not appended to it.
                qint64 version = -7, size = 0;
                QList<qint64> ids{-7};
                QByteArray head, tail;
                KPallexError error;
                const bool ok = KPallexResolveData::resolveRequestData(
                    60, payloadOf(mode, body, encrypted), version, ids, head, tail, size, &error);
                expectOutcome(ok, error, c.expected);
                // The step is 1 after success and failure alike.
                EXPECT_EQ(error.step(), 1);
                EXPECT_EQ(ids, c.ids);
                EXPECT_EQ(version, c.version);
                // The size is the plain body's size in all cases, even for an open body and for a
                // service error. This differs from the probe, where an open body leaves the
                // caller's size alone.
                EXPECT_EQ(size, body.size());
            }
        }
    }
}

TEST(KPallexResolveData, RefusesIdsAnswersThatCannotBeReadOrDecrypted)
{
    // For JSON the text names the member at fault: "ver" when it is missing, "ids" when one
    // element has the wrong type, so [1,"2"] is refused and not read as [1]. The protobuf bytes
    // announce a length-delimited field 1 whose length never ends.
    const struct
    {
        const char *name;
        ResponsePayload payload;
        Expected expected;
    } cases[] = {
        {"JSON without version",
         payloadOf(1, R"({"code":0,"ids":[1]})"),
         {false, KPallexError::JsonKeyMissing, "ver"}},
        {"JSON ids of another type",
         payloadOf(1, R"({"code":0,"ver":1,"ids":[1,"2"]})"),
         {false, KPallexError::JsonTypeMismatch, "ids"}},
        {"JSON that does not parse", payloadOf(1, "{"), {false, KPallexError::JsonParseError}},
        {"protobuf that does not parse",
         payloadOf(2, "\x0a\xff"),
         {false, KPallexError::ProtobufParseError}},
        {"wrong key",
         payloadOf(2, encodeIds(2, IdsAnswer()), true, "another key 1234"),
         {false, KPallexError::DecryptError}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qint64 version = 0, size = 0;
        QList<qint64> ids;
        QByteArray head, tail;
        KPallexError error;
        const bool ok = KPallexResolveData::resolveRequestData(60, c.payload, version, ids, head,
                                                               tail, size, &error);
        EXPECT_EQ(ok, c.expected.ok);
        EXPECT_EQ(error.code(), c.expected.code);
        // An empty text in a row means "not compared" here, so the wording of parser and
        // decryption errors is left open. In expectOutcome it would mean that the text must be
        // empty.
        if (!c.expected.text.isEmpty())
            EXPECT_EQ(error.text(), c.expected.text);
    }
}

// --- ids request body against openssl and protoc ---

TEST(KPallexResolveData, BuildsAnIdsRequestBodyThatOpensslAndProtocRead)
{
    const QVariantMap filters{{"hdid", "0123456789abcdef0123456789abcdef"},
                              {"version", "12.1.0.23456"},
                              {"lang", "de_DE"}};
    const QByteArray body = buildIdsRequestBody(2, filters, kKey, kIv);
    ASSERT_FALSE(body.isEmpty());
    // CBC output is made of whole 16-byte blocks.
    EXPECT_EQ(body.size() % 16, 0);

    QByteArray plain;
    // Decoding makes sense only if openssl could decrypt the body, so a failure ends the test
    // here.
    ASSERT_EQ(kpallex::test::runProcess("openssl",
                                        {"enc", "-d", "-aes-128-cbc", "-K",
                                         QString::fromLatin1(kKey.toHex()), "-iv",
                                         QString::fromLatin1(kIv.toHex())},
                                        &plain, 60000, body),
              0);
    const QByteArray decoded = decodeMessage("GetIDSRequest", plain);
    // Protobuf promises no order for map entries, so each filter is looked for on its own in
    // protoc's text form.
    for (auto it = filters.cbegin(); it != filters.cend(); ++it) {
        const QByteArray entry = "filters {\n  key: \"" + it.key().toUtf8() + "\"\n  value: \"" +
                                 it.value().toString().toUtf8() + "\"\n}";
        EXPECT_TRUE(decoded.contains(entry)) << decoded.constData();
    }
    // The search above would miss surplus entries; the count rules them out.
    EXPECT_EQ(decoded.count("filters {"), 3);

    // The JSON form, and an empty filter map that is still encrypted.
    EXPECT_EQ(KPallexAes::decrypt(kKey, kIv, buildIdsRequestBody(1, {{"b", "2"}}, kKey, kIv)),
              R"({"filters":{"b":"2"}})");
    // An empty protobuf message has 0 bytes, and padding fills that up to one full block of 16. A
    // size of 16 thus shows that the empty map was encrypted and not returned as an empty body.
    EXPECT_EQ(buildIdsRequestBody(2, {}, kKey, kIv).size(), 16);
    // Mode 0 is neither form and gives an empty body, which is why the test above first asserts
    // that its body is not empty.
    EXPECT_TRUE(buildIdsRequestBody(0, filters, kKey, kIv).isEmpty());
}

// --- configuration documents into trees ---

class FixedClock : public KPallexClock
{
public:
    // Which modules count depends on the current time, so the tests pin it; with the real clock
    // the counts would change once the sample modules expire.
    qint64 secsSinceEpoch() const override { return 1'700'000'000; }
};

class ResolveDocument : public ::testing::Test
{
protected:
    // The installed clock is a member of the fixture. TearDown runs before the fixture is
    // destroyed and takes the pointer back, so nothing refers to the dead clock afterwards.
    void SetUp() override { KPallexClock::install(&m_clock); }
    void TearDown() override { KPallexClock::install(nullptr); }

    static constexpr qint64 kNow = 1'700'000'000;
    FixedClock m_clock;
};

// By default a module runs from 1'600'000'000 to 1'800'000'000, around the fixed 1'700'000'000,
// and so is effective. An earlier end makes it expired. The value repeats the id, which lets a
// test check that each node got its own value.
ModuleEntry module(qint64 id, bool filtered = false, qint64 end = 1'800'000'000)
{
    return {id,       QStringLiteral("m%1").arg(id),  1'600'000'000, end,
            filtered, QJsonObject{{"id", double(id)}}};
}

// Covers the cases that the counts below rely on: 111 lies one group deeper, 102 ended at
// 1'650'000'000, 201 ended at 1, 103 and 104 carry the filter mark, and group 12 is empty.
// Changing a module here changes the expected counts in several tests.
QList<GroupEntry> sampleTree()
{
    GroupEntry inner{11, "inner", {}, {module(111)}, {}};
    GroupEntry empty{12, "empty", {}, {}, {}};
    GroupEntry outer{
        10,
        "outer",
        {inner, empty},
        {module(101), module(102, false, 1'650'000'000), module(103, true), module(104, true)},
        QJsonObject{{"color", "blue"}, {"nested", QJsonObject{{"n", 1}}}}};
    GroupEntry expired{20, "expired", {}, {module(201, false, 1)}, {}};
    return {outer, expired};
}

TEST_F(ResolveDocument, BuildsTheSameTreeFromBothModes)
{
    for (const int mode : kModes) {
        SCOPED_TRACE(modeName(mode));
        KPallexDataImpl root(60, QString());
        RecordingI18n translations;
        KPallexError error;
        // Of the ids, 103 names a marked module and lets it in, while 7 matches nothing and is
        // ignored without an error. Module 104 is marked but not named.
        KPallexResolveData::resolvePublicData(mode, encodeDocument(mode, sampleTree()), {103, 7},
                                              &root, &translations, &error, QByteArray());
        EXPECT_FALSE(error.hasError()) << error.code() << " " << error.text().toStdString();

        ASSERT_EQ(root.children().size(), 2);
        EXPECT_EQ(root.count(), 3); // 101, 103 and 111 are effective; 102 and 201 expired
        KPallexData *outer = root.findById(10);
        ASSERT_TRUE(outer);
        EXPECT_TRUE(outer->isGroup());
        // count() includes the groups below: 101 and 103 directly, and 111 through group 11.
        // Module 102 is not counted because it has expired, yet it remains a child, so
        // children().size() and count() are not interchangeable. Sub groups come before modules in
        // the child list.
        EXPECT_EQ(outer->count(), 3);
        QList<qint64> children;
        for (const auto &child : outer->children())
            children << child->id();
        // Modules marked is_filtered enter only when the ids name them.
        EXPECT_EQ(children, (QList<qint64>{11, 12, 101, 102, 103}));
        EXPECT_EQ(outer->toJsonString(), R"({"color":"blue","nested":{"n":1}})");
        EXPECT_EQ(root.findById(101)->toJsonString(), R"({"id":101})");
        EXPECT_EQ(root.findById(101)->name(), "m101");
        // A marked module that no id names is not created at all, in contrast to the expired 102.
        EXPECT_FALSE(root.findById(104));
        EXPECT_EQ(root.findById(12)->count(), 0);
        EXPECT_EQ(root.findById(20)->count(), 0);
        // A module that is effective counts as 1 by itself.
        EXPECT_EQ(root.findById(111)->count(), 1);
    }
}

TEST_F(ResolveDocument, ResolveContentNeedsBothARootAndARecord)
{
    for (const int mode : kModes) {
        SCOPED_TRACE(modeName(mode));
        const QSharedPointer<VersionResponse> response = createVersionResponse(mode);
        // The document has to be loaded before resolveContent has anything to build from. The
        // three calls below share this one response: without a record or without a root they do
        // nothing and report nothing, and they do not use up the document, so the last call still
        // builds both groups.
        response->initVersionData(encodeDocument(mode, sampleTree()), nullptr);
        KPallexDataImpl root(60, QString());
        response->resolveContent({}, &root, nullptr);
        EXPECT_TRUE(root.children().isEmpty());
        KPallexError error;
        response->resolveContent({}, nullptr, &error);
        EXPECT_FALSE(error.hasError());
        response->resolveContent({}, &root, &error);
        EXPECT_EQ(root.children().size(), 2);
    }
}

// With an empty id list the marks are not ignored: 103 and 104 both stay out, which leaves 101 and
// 111 for a count of 2. The translations object is optional and may be null.
TEST_F(ResolveDocument, LeavesOutEveryMarkedModuleWhenThereAreNoIds)
{
    for (const int mode : kModes) {
        SCOPED_TRACE(modeName(mode));
        KPallexDataImpl root(60, QString());
        KPallexError error;
        KPallexResolveData::resolvePublicData(mode, encodeDocument(mode, sampleTree()), {}, &root,
                                              nullptr, &error, QByteArray());
        EXPECT_FALSE(error.hasError());
        EXPECT_FALSE(root.findById(103));
        EXPECT_FALSE(root.findById(104));
        EXPECT_TRUE(root.findById(101));
        EXPECT_EQ(root.count(), 2);
    }
}

TEST_F(ResolveDocument, ReadsGroupsWithoutSubGroupsModulesOrValues)
{
    for (const int mode : kModes) {
        SCOPED_TRACE(modeName(mode));
        KPallexDataImpl root(60, QString());
        KPallexError error;
        // Empty lists and values are left out by the encoder, so a reader that required these
        // members would fail here. The module also has 0 for start and end and must still enter
        // the tree; whether it counts is not checked.
        const QList<GroupEntry> bare{{1, "bare", {}, {}, {}},
                                     {2, "one module", {}, {{5, "m", 0, 0, false, {}}}, {}}};
        KPallexResolveData::resolvePublicData(mode, encodeDocument(mode, bare), {}, &root, nullptr,
                                              &error, QByteArray());
        EXPECT_FALSE(error.hasError()) << error.code() << " " << error.text().toStdString();
        EXPECT_EQ(root.children().size(), 2);
        ASSERT_TRUE(root.findById(5));
        EXPECT_TRUE(root.findById(5)->values().isEmpty());
    }
}

TEST_F(ResolveDocument, StopsAtTheFirstUnreadableGroupAndKeepsItsError)
{
    // JSON only: protobuf members cannot be missing.
    const QByteArray document =
        R"({"content":[{"mg_id":1,"mg_name":"a"},
                       {"mg_id":2,"mg_name":"b","modules":[{"id":5,"is_filtered":false}]},
                       {"mg_id":3,"mg_name":"c"}]})";
    // In the first row group 1 is complete and stays. Module 5 of group 2 has no name, so group 2
    // is not added and reading ends before group 3, although that one is well formed. The result
    // is the single group 1. In the last row the mark is the number 0 and not a boolean, which is
    // a type error, and its group is dropped too.
    const struct
    {
        const char *name;
        QByteArray document;
        QString text;
        QList<qint64> groups;
        qint32 code = KPallexError::JsonKeyMissing;
    } cases[] = {
        {"module without name", document, "name", {1}},
        {"group without id", R"({"content":[{"mg_name":"a"}]})", "mg_id", {}},
        {"mark of another type",
         R"({"content":[{"mg_id":1,"mg_name":"a","modules":[{"id":5,"is_filtered":0}]}]})",
         "is_filtered",
         {},
         KPallexError::JsonTypeMismatch},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KPallexDataImpl root(60, QString());
        RecordingI18n translations;
        KPallexError error;
        KPallexResolveData::resolvePublicData(1, c.document, {}, &root, &translations, &error,
                                              QByteArray());
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.text(), c.text);
        QList<qint64> groups;
        for (const auto &child : root.children())
            groups << child->id();
        EXPECT_EQ(groups, c.groups);
    }
}

// The mark is optional in JSON, unlike the name. A module without it counts as not filtered, so it
// enters with an empty id list, and its time span around the fixed clock makes it effective.
TEST_F(ResolveDocument, ReadsJsonModulesThatLeaveOutTheirMark)
{
    KPallexDataImpl root(60, QString());
    KPallexError error;
    KPallexResolveData::resolvePublicData(1,
                                          R"({"content":[{"mg_id":1,"mg_name":"a","modules":[
               {"id":5,"name":"m","effective_time":1600000000,"expire_time":1800000000}]}]})",
                                          {}, &root, nullptr, &error, QByteArray());
    EXPECT_FALSE(error.hasError());
    ASSERT_TRUE(root.findById(5));
    EXPECT_EQ(root.count(), 1);
}

TEST_F(ResolveDocument, ReportsDocumentsThatDoNotParse)
{
    // The JSON rows are cut off, hold an object where the list belongs, or lack the list. The
    // protobuf bytes announce 5 bytes for field 3 but only one follows. Mode 0 is refused although
    // "{}" would parse as JSON. In each case the root must stay without children.
    const struct
    {
        int mode;
        QByteArray document;
        qint32 code;
    } cases[] = {
        {1, "{\"content\":", KPallexError::JsonParseError},
        {1, "{\"content\":{}}", KPallexError::JsonTypeMismatch},
        {1, "{}", KPallexError::JsonKeyMissing},
        {2, "\x1a\x05\x08", KPallexError::ProtobufParseError},
        {0, "{}", KPallexError::FormatMismatch},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.document.constData());
        KPallexDataImpl root(60, QString());
        KPallexError error;
        KPallexResolveData::resolvePublicData(c.mode, c.document, {}, &root, nullptr, &error,
                                              QByteArray());
        EXPECT_EQ(error.code(), c.code);
        EXPECT_TRUE(root.children().isEmpty());
    }
}

TEST_F(ResolveDocument, FillsTranslationsFromTheDocumentsInlineItems)
{
    KPallexDataImpl root(60, QString());
    RecordingI18n translations;
    KPallexError error;
    // The second item has one language only, so items need not cover the same languages.
    const QList<I18nEntry> items{{"title", {{"en_US", "Title"}, {"de_DE", "Titel"}}},
                                 {"save", {{"en_US", "Save"}}}};
    KPallexResolveData::resolvePublicData(2, encodeDocument(2, sampleTree(), items), {}, &root,
                                          &translations, &error, QByteArray());
    EXPECT_FALSE(error.hasError());
    EXPECT_EQ(translations.inserted.size(), 2);
    EXPECT_EQ(translations.inserted["title"],
              (QVariantMap{{"en_US", "Title"}, {"de_DE", "Titel"}}));
    // Inline items arrive through insert(), one call per placeholder. The flat texts set by
    // setTranslations() are a separate path and stay empty.
    EXPECT_TRUE(translations.flat.isEmpty());
}

// The block comes from protoc and not from encodeDocument, so the reader is checked against bytes
// that the test helpers did not write.
TEST_F(ResolveDocument, ReadsTheStoredBlockThatProtocEncoded)
{
    KPallexDataImpl root(60, QString());
    RecordingI18n translations;
    KPallexError error;
    KPallexResolveData::resolvePublicData(2, encodeFixture("GetVersionData", "stored_block"), {},
                                          &root, &translations, &error, QByteArray());
    EXPECT_FALSE(error.hasError());
    EXPECT_EQ(root.count(), 2);
    EXPECT_TRUE(root.findById(111));
    EXPECT_FALSE(root.findById(102));
    EXPECT_EQ(root.findById(10)->toJsonString(), R"({"color":"blue","nothing":false})");
    // Lists, nested objects, booleans and fractions in a protobuf value must keep their types and
    // come out as the matching JSON.
    EXPECT_EQ(root.findById(101)->toJsonString(), R"({"list":[1,"x",{"c":true}],"size":2.5})");
    EXPECT_EQ(translations.inserted["title"]["de_DE"], "Titel");
}

} // namespace
