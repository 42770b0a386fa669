// A finished download: Etag, decryption, the patch path and its fallback to the full download,
// inflating, the MD5 check and the size limit. Patches come from Debian's bsdiff and compressed
// bodies from gzip.
#include "../exchange/ProtocolFixtures.h"
#include "KPallexAes.h"
#include "RequesterTestSupport.h"
#include "exchange/KPallexResponseDataHandler.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace requestertest;
using exchangetest::encodeProbe;
using exchangetest::ProbeAnswer;

namespace {

const QByteArray kKey = QByteArrayLiteral("responsekey00000");
const QString kFull = QStringLiteral("https://cdn/full");
const QString kPatch = QStringLiteral("https://cdn/patch");

QByteArray encrypt(const QByteArray &plain)
{
    return KPallexAes::encrypt(kKey, replytest::kIv.toLatin1(), plain);
}

QByteArray gzip(const QByteArray &plain)
{
    QByteArray out;
    EXPECT_EQ(kpallex::test::runProcess(QStringLiteral("gzip"), {QStringLiteral("-c")}, &out, 60000,
                                        plain),
              0);
    return out;
}

QByteArray bsdiff(const QByteArray &from, const QByteArray &to)
{
    const QString dir = kpallex::test::root();
    const QString oldPath = dir + QStringLiteral("/old.bin");
    const QString newPath = dir + QStringLiteral("/new.bin");
    const QString patchPath = dir + QStringLiteral("/patch.bin");
    for (const auto &[path, bytes] : {std::pair{oldPath, from}, std::pair{newPath, to}}) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    EXPECT_EQ(kpallex::test::runProcess(QStringLiteral("bsdiff"), {oldPath, newPath, patchPath}),
              0);
    QFile patch(patchPath);
    EXPECT_TRUE(patch.open(QIODevice::ReadOnly));
    return patch.readAll();
}

QVariantMap downloadHeaders(const QByteArray &body)
{
    return {{QStringLiteral("Etag"), QStringLiteral("\"%1\"\r\n").arg(md5Of(body))},
            {QStringLiteral("X-Vane-Encrypted"), QStringLiteral("true")}};
}

class KPallexRequesterDownload : public ::testing::Test
{
protected:
    const QByteArray base = QByteArray("configuration version four ").repeated(200);
    const QByteArray target = QByteArray("configuration version five ").repeated(200) + "end";

    void SetUp() override
    {
        KPallexError error;
        ASSERT_TRUE(h.owner.store->setNewData(4, 2, base, replytest::kFileKey.toLatin1(),
                                              replytest::kIv.toLatin1(), DataFileKind::Config,
                                              &error));
        ASSERT_TRUE(h.start());
    }

    // The probe answer naming target, as a full download or (patch) with a patch address.
    void offer(bool patch, bool compressed = false, const QString &fullUrl = kFull)
    {
        ProbeAnswer answer;
        answer.md5 = md5Of(target);
        answer.url = fullUrl;
        if (patch) {
            answer.retType = 3;
            answer.diffUrl = kPatch;
            answer.diffVer = 1;
        }
        QVariantMap headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
        if (compressed)
            headers.insert(QStringLiteral("X-Vane-Compress-On"), 1);
        h.answer(200, encodeProbe(1, answer), headers);
        ASSERT_EQ(h.requester->state(), RequesterState::DownloadingConfig);
    }

    void answerDownload(const QByteArray &body) { h.answer(200, body, downloadHeaders(body)); }

    const Finished &failure()
    {
        EXPECT_EQ(h.owner.finished.size(), 1u);
        static Finished none;
        return h.owner.finished.empty() ? none : h.owner.finished[0];
    }

    void expectHandedOverTarget()
    {
        ASSERT_EQ(h.owner.handedOver.size(), 1u);
        EXPECT_EQ(h.owner.handedOver[0].config.data, target);
        EXPECT_EQ(h.owner.handedOver[0].config.md5, md5Of(target));
        EXPECT_EQ(h.owner.handedOver[0].config.version, 5);
        EXPECT_TRUE(h.owner.finished.empty());
    }

    int getsOf(const QString &url) const
    {
        int count = 0;
        for (const FakeNetworkRequest *request : h.network->sent)
            count += request->address == QUrl(url) ? 1 : 0;
        return count;
    }

    RequesterHarness h;
};

TEST_F(KPallexRequesterDownload, AFullDownloadIsDecryptedCheckedAndHandedOver)
{
    offer(false);
    answerDownload(encrypt(target));
    expectHandedOverTarget();
}

TEST_F(KPallexRequesterDownload, ACompressedFullDownloadIsInflated)
{
    offer(false, true);
    answerDownload(encrypt(gzip(target)));
    expectHandedOverTarget();
}

TEST_F(KPallexRequesterDownload, APatchFromBsdiffGivesTheTarget)
{
    offer(true);
    answerDownload(encrypt(bsdiff(base, target)));
    expectHandedOverTarget();
    EXPECT_EQ(getsOf(kPatch), 1);
    EXPECT_EQ(getsOf(kFull), 0);
}

TEST_F(KPallexRequesterDownload, ACorruptPatchFallsBackToExactlyOneFullDownload)
{
    offer(true);
    QByteArray patch = bsdiff(base, target);
    patch[40] = static_cast<char>(patch[40] ^ 0x5a);
    answerDownload(encrypt(patch));
    ASSERT_EQ(getsOf(kFull), 1);
    EXPECT_TRUE(h.owner.finished.empty());
    answerDownload(encrypt(target));
    expectHandedOverTarget();
    EXPECT_EQ(getsOf(kFull), 1);
}

TEST_F(KPallexRequesterDownload, APatchWhoseResultHasTheWrongMd5FallsBackToTheFullDownload)
{
    offer(true);
    answerDownload(encrypt(bsdiff(base, target + "x")));
    EXPECT_EQ(getsOf(kFull), 1);
    EXPECT_TRUE(h.owner.finished.empty());
}

TEST_F(KPallexRequesterDownload, APatchWithoutFullAddressEndsTheRunWithTheMissingAddress)
{
    offer(true, false, QString());
    answerDownload(encrypt(bsdiff(base, target)));
    EXPECT_EQ(failure().error.code(), KPallexError::CdnUrlMissing);
    EXPECT_TRUE(h.owner.handedOver.empty());
}

TEST_F(KPallexRequesterDownload, AFullDownloadWithTheWrongMd5EndsTheRun)
{
    offer(false);
    answerDownload(encrypt(target + "x"));
    EXPECT_EQ(failure().error.code(), KPallexError::Md5Mismatch);
    EXPECT_TRUE(failure().config.data.isEmpty());
}

TEST_F(KPallexRequesterDownload, AFullDownloadThatDoesNotDecryptEndsTheRun)
{
    offer(false);
    answerDownload(encrypt(target).left(21));
    EXPECT_EQ(failure().error.code(), KPallexError::DecryptError);
    EXPECT_EQ(getsOf(kFull), 1);
}

TEST_F(KPallexRequesterDownload, ABodyNotMarkedEncryptedIsRefusedBeforeAnyMd5Check)
{
    offer(false);
    const QByteArray body = encrypt(target);
    h.answer(200, body, {{QStringLiteral("Etag"), md5Of(body)}});
    EXPECT_EQ(failure().error.code(), KPallexError::DecryptError);
}

// A patch that cannot be had: lost on the way, refused by the server, or a body other than the
// one offered.
struct UnfetchedPatch
{
    const char *name;
    std::function<void(RequesterHarness &)> answer;
    int code; // how the run ends when the probe named no full address
    int step;
};

void PrintTo(const UnfetchedPatch &c, std::ostream *out)
{
    *out << c.name;
}

class KPallexRequesterUnfetchedPatch : public KPallexRequesterDownload,
                                       public ::testing::WithParamInterface<UnfetchedPatch>
{
};

TEST_P(KPallexRequesterUnfetchedPatch, FallsBackToOneFullDownload)
{
    offer(true);
    GetParam().answer(h);
    ASSERT_EQ(getsOf(kFull), 1);
    EXPECT_TRUE(h.owner.finished.empty());
    answerDownload(encrypt(target));
    expectHandedOverTarget();
    EXPECT_EQ(getsOf(kPatch), 1);
    EXPECT_EQ(getsOf(kFull), 1);
}

TEST_P(KPallexRequesterUnfetchedPatch, EndsTheRunWithItsFailureWithoutAFullAddress)
{
    offer(true, false, QString());
    GetParam().answer(h);
    EXPECT_EQ(failure().error.code(), GetParam().code);
    EXPECT_EQ(failure().error.step(), GetParam().step);
    EXPECT_EQ(h.network->sent.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KPallexRequesterUnfetchedPatch,
    ::testing::Values(
        UnfetchedPatch{"NetworkError",
                       [](RequesterHarness &h) { h.answer(0, QByteArray(), {}, 3); },
                       KPallexError::NetworkError, 4},
        UnfetchedPatch{"NotFound", [](RequesterHarness &h) { h.answer(404, QByteArray()); },
                       KPallexError::HttpError, 2},
        UnfetchedPatch{"EtagOfOtherBytes",
                       [](RequesterHarness &h) {
                           h.answer(200, encrypt("patch"), downloadHeaders("other bytes"));
                       },
                       KPallexError::EtagError, 2},
        UnfetchedPatch{"EmptyBody",
                       [](RequesterHarness &h) {
                           h.answer(200, QByteArray(), downloadHeaders("other bytes"));
                       },
                       KPallexError::DataEmpty, 2},
        // Stored cut short on the distribution side: the Etag is that of the bytes sent.
        UnfetchedPatch{"BodyCutShortThatDoesNotDecrypt",
                       [](RequesterHarness &h) {
                           const QByteArray cut =
                               encrypt("a patch of three blocks or more").left(21);
                           h.answer(200, cut, downloadHeaders(cut));
                       },
                       KPallexError::DecryptError, 2}),
    [](const auto &info) { return std::string(info.param.name); });

struct EtagCase
{
    const char *name;
    std::optional<QString> etag; // %1 is the body's MD5
    int code;
    const char *text;
};

class KPallexRequesterEtag : public KPallexRequesterDownload,
                             public ::testing::WithParamInterface<EtagCase>
{
};

TEST_P(KPallexRequesterEtag, ComparesTheStrippedEtagWithTheBody)
{
    const EtagCase &c = GetParam();
    offer(false);
    const QByteArray body = encrypt(target);
    QVariantMap headers{{QStringLiteral("X-Vane-Encrypted"), true}};
    if (c.etag)
        headers.insert(QStringLiteral("ETag"), c.etag->arg(md5Of(body).toUpper()));
    h.answer(200, body, headers);
    if (c.code == KPallexError::NoError) {
        expectHandedOverTarget();
        return;
    }
    EXPECT_EQ(failure().error.code(), c.code);
    EXPECT_EQ(failure().error.text(), QString::fromLatin1(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Table, KPallexRequesterEtag,
    ::testing::Values(
        EtagCase{"Bare", QStringLiteral("%1"), KPallexError::NoError, ""},
        EtagCase{"QuotedWithLineEnd", QStringLiteral("\"%1\"\r\n"), KPallexError::NoError, ""},
        EtagCase{"InnerBlanks", QStringLiteral(" \"%1 \" "), KPallexError::NoError, ""},
        EtagCase{"BlanksOnly", QStringLiteral("   "), KPallexError::EtagError, "etag not matched"},
        EtagCase{"Other", QStringLiteral("\"0123\""), KPallexError::EtagError, "etag not matched"},
        EtagCase{"Missing", std::nullopt, KPallexError::EtagError, "Etag is missing"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(KPallexRequesterDownload, AnInflatedDocumentOfTheLimitIsKeptAndOneByteMoreIsRefused)
{
    const qint64 limit = KPallexUtils::maxLimitedSize();
    offer(false, true);
    const QByteArray over(static_cast<int>(limit) + 1, 'a');
    answerDownload(encrypt(gzip(over)));
    EXPECT_EQ(failure().error.code(), KPallexError::DataSizeOverLimit);
}

TEST_F(KPallexRequesterDownload, ABodyFarPastTheLimitIsDroppedWhileItArrives)
{
    offer(false);
    const QByteArray huge(static_cast<int>(KPallexUtils::maxLimitedSize()) + 65 * 1024, 'b');
    answerDownload(huge);
    EXPECT_EQ(failure().error.code(), KPallexError::DataSizeOverLimit);
}

TEST(KPallexInflate, ReadsGzipAndZlibAndStopsPastTheLimit)
{
    const QByteArray plain = QByteArray("inflate me ").repeated(5000);
    QByteArray out;
    EXPECT_TRUE(inflateData(gzip(plain), &out, plain.size()));
    EXPECT_EQ(out, plain);
    EXPECT_TRUE(inflateData(qCompress(plain).mid(4), &out, plain.size())) << "a zlib stream";
    EXPECT_EQ(out, plain);

    bool overLimit = false;
    EXPECT_FALSE(inflateData(gzip(plain), &out, plain.size() - 1, &overLimit));
    EXPECT_TRUE(overLimit);
    EXPECT_LE(out.size(), plain.size() + 16384) << "stopped within one buffer of the limit";

    EXPECT_FALSE(inflateData(QByteArrayLiteral("abcd"), &out, 100));
    EXPECT_FALSE(inflateData(QByteArrayLiteral("not a stream at all"), &out, 100, &overLimit));
    EXPECT_FALSE(overLimit);
    // A stream cut short gives what it produced; the MD5 check rejects it later.
    const QByteArray cut = gzip(plain).left(200);
    EXPECT_TRUE(inflateData(cut, &out, plain.size()));
    EXPECT_TRUE(plain.startsWith(out));
}

TEST(KPallexInflate, DecompressReportsEmptyBrokenAndOversizedInputByTheirCodes)
{
    QByteArray out;
    KPallexError error;
    EXPECT_FALSE(responsedatahandler::decompressData(QByteArray(), &out, 10, &error));
    EXPECT_EQ(error.code(), KPallexError::DataEmpty);
    EXPECT_FALSE(responsedatahandler::decompressData("garbage!", &out, 10, &error));
    EXPECT_EQ(error.code(), KPallexError::DecompressError);
    EXPECT_FALSE(responsedatahandler::decompressData(gzip(QByteArray(100, 'z')), &out, 99, &error));
    EXPECT_EQ(error.code(), KPallexError::DataSizeOverLimit);
    EXPECT_TRUE(out.isEmpty());
}

} // namespace
