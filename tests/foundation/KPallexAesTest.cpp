// AES-128-CBC with PKCS #7 padding against a real peer: openssl enc.
#include "KPallexAes.h"
#include "foundation/KPallexAesPieces.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

using namespace kpallex::test;

namespace {

const QByteArray kKey = QByteArrayLiteral("0123456789abcdef");
const QByteArray kIv = QByteArrayLiteral("fedcba9876543210");

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Runs openssl enc over the bytes; extra holds "-d", "-nopad" and the like.
QByteArray openssl(const QString &cipher, const QByteArray &key, const QByteArray &iv,
                   const QByteArray &input, const QStringList &extra = {})
{
    const QString in = root() + QStringLiteral("/openssl.in");
    const QString out = root() + QStringLiteral("/openssl.out");
    QFile inFile(in);
    EXPECT_TRUE(inFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    inFile.write(input);
    inFile.close();
    QFile::remove(out);
    const QStringList arguments =
        QStringList{QStringLiteral("enc"),  QLatin1Char('-') + cipher,
                    QStringLiteral("-K"),   QString::fromLatin1(key.toHex()),
                    QStringLiteral("-iv"),  QString::fromLatin1(iv.toHex()),
                    QStringLiteral("-in"),  in,
                    QStringLiteral("-out"), out} +
        extra;
    EXPECT_EQ(runProcess(QStringLiteral("openssl"), arguments), 0)
        << "openssl " << arguments.join(' ').toStdString();
    QFile outFile(out);
    EXPECT_TRUE(outFile.open(QIODevice::ReadOnly));
    return outFile.readAll();
}

class AesWithOpenssl : public ::testing::TestWithParam<int>
{
};

} // namespace

TEST_P(AesWithOpenssl, EncryptsExactlyAsOpensslDoes)
{
    const QByteArray plain = randomBytes(GetParam());
    const QByteArray expected = openssl(QStringLiteral("aes-128-cbc"), kKey, kIv, plain);
    const QByteArray cipher = KPallexAes::encrypt(kKey, kIv, plain);
    EXPECT_EQ(cipher.size(), (GetParam() / 16 + 1) * 16);
    EXPECT_TRUE(cipher == expected);
}

TEST_P(AesWithOpenssl, DecryptsWhatOpensslEncrypted)
{
    const QByteArray plain = randomBytes(GetParam());
    const QByteArray cipher = openssl(QStringLiteral("aes-128-cbc"), kKey, kIv, plain);
    EXPECT_TRUE(KPallexAes::decrypt(kKey, kIv, cipher) == plain);
}

TEST_P(AesWithOpenssl, OpensslDecryptsWhatItEncrypted)
{
    const QByteArray plain = randomBytes(GetParam());
    const QByteArray cipher = KPallexAes::encrypt(kKey, kIv, plain);
    EXPECT_TRUE(openssl(QStringLiteral("aes-128-cbc"), kKey, kIv, cipher, {QStringLiteral("-d")}) ==
                plain);
}

// From 4 MiB on a ciphertext is decrypted in parts, here not all of one size.
INSTANTIATE_TEST_SUITE_P(Lengths, AesWithOpenssl,
                         ::testing::Values(0, 1, 15, 16, 17, 1 << 20, (7 << 20) + 5));

TEST(KPallexAes, LongerKeysSelectAes192And256)
{
    const QByteArray plain = randomBytes(100);
    const QByteArray key24 = randomBytes(24);
    const QByteArray key32 = randomBytes(32);
    EXPECT_TRUE(KPallexAes::encrypt(key24, kIv, plain) ==
                openssl(QStringLiteral("aes-192-cbc"), key24, kIv, plain));
    EXPECT_TRUE(KPallexAes::encrypt(key32, kIv, plain) ==
                openssl(QStringLiteral("aes-256-cbc"), key32, kIv, plain));
}

TEST(KPallexAes, ThreeBytesRoundTripThroughOneBlock)
{
    const QByteArray cipher = KPallexAes::encrypt(kKey, kIv, QByteArrayLiteral("abc"));
    EXPECT_EQ(cipher.size(), 16);
    EXPECT_EQ(KPallexAes::decrypt(kKey, kIv, cipher), QByteArrayLiteral("abc"));
}

TEST(KPallexAes, RejectsBadPaddingFromOpenssl)
{
    // Raw blocks encrypted without padding: their last bytes are no valid PKCS #7 padding.
    const QByteArray badEnds[] = {
        QByteArray(15, 'x') + char(0x00),              // pad length 0
        QByteArray(15, 'x') + char(0x11),              // pad length 17
        QByteArray(14, 'x') + char(0x03) + char(0x02), // inconsistent pad bytes
    };
    for (const QByteArray &block : badEnds) {
        const QByteArray cipher =
            openssl(QStringLiteral("aes-128-cbc"), kKey, kIv, block, {QStringLiteral("-nopad")});
        ASSERT_EQ(cipher.size(), 16);
        EXPECT_TRUE(KPallexAes::decrypt(kKey, kIv, cipher).isEmpty());
    }
}

TEST(KPallexAes, ALargeCiphertextDecryptedInPartsFailsAsAWhole)
{
    const QByteArray plain = randomBytes((6 << 20) + 3);
    const QByteArray cipher = KPallexAes::encrypt(kKey, kIv, plain);
    ASSERT_EQ(KPallexAes::decrypt(kKey, kIv, cipher), plain);
    // The last block replaced by one whose padding says 17 bytes, chained as openssl chains it.
    const QByteArray chain = cipher.mid(cipher.size() - 32, 16);
    const QByteArray badLast =
        openssl(QStringLiteral("aes-128-cbc"), kKey, chain, QByteArray(15, 'x') + char(0x11),
                {QStringLiteral("-nopad")});
    ASSERT_EQ(badLast.size(), 16);
    struct Case
    {
        const char *what;
        QByteArray key;
        QByteArray data;
    } cases[] = {
        {"bad padding", kKey, cipher.left(cipher.size() - 16) + badLast},
        {"a byte short of whole blocks", kKey, cipher.chopped(1)},
        {"a 10-byte key", kKey.left(10), cipher},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(KPallexAes::decrypt(c.key, kIv, c.data).isEmpty()) << c.what;
}

TEST(KPallexAes, GivesTheEmptyResultForEveryBadInput)
{
    // Fixed, so that the wrong key's result is known: about one block in 256 decrypts under a
    // wrong key to a valid padding, which no row may depend on.
    const QByteArray cipher = KPallexAes::encrypt(
        kKey, kIv, QByteArrayLiteral("forty bytes of plaintext, fixed for good"));
    ASSERT_EQ(cipher.size(), 48);
    const QByteArray wrongKey = QByteArrayLiteral("0123456789abcdeX");
    // The last byte openssl gets from that block under the wrong key is no padding length.
    const QByteArray unpadded =
        openssl(QStringLiteral("aes-128-cbc"), wrongKey, kIv, cipher.right(16),
                {QStringLiteral("-d"), QStringLiteral("-nopad")});
    ASSERT_EQ(unpadded.size(), 16);
    ASSERT_GT(quint8(unpadded.back()), 16);
    struct Case
    {
        const char *what;
        QByteArray key;
        QByteArray iv;
        QByteArray data;
        bool decrypt;
    } cases[] = {
        {"ciphertext of 17 bytes", kKey, kIv, cipher.left(17), true},
        {"ciphertext of 47 bytes", kKey, kIv, cipher.left(47), true},
        {"empty ciphertext", kKey, kIv, QByteArray(), true},
        {"10-byte key, encrypting", kKey.left(10), kIv, cipher, false},
        {"10-byte key, decrypting", kKey.left(10), kIv, cipher, true},
        {"17-byte key", kKey + 'x', kIv, cipher, true},
        {"15-byte iv, encrypting", kKey, kIv.left(15), cipher, false},
        {"15-byte iv, decrypting", kKey, kIv.left(15), cipher, true},
        {"17-byte iv", kKey, kIv + 'x', cipher, true},
        {"empty iv", kKey, QByteArray(), cipher, false},
        {"wrong key", wrongKey, kIv, cipher.right(16), true},
    };
    for (const Case &c : cases) {
        const QByteArray result = c.decrypt ? KPallexAes::decrypt(c.key, c.iv, c.data)
                                            : KPallexAes::encrypt(c.key, c.iv, c.data);
        EXPECT_TRUE(result.isEmpty()) << c.what;
    }
}

TEST(KPallexAes, NullPointersGiveTheEmptyResult)
{
    const char data[16] = {};
    EXPECT_TRUE(KPallexAes::encrypt(nullptr, 16, kIv.constData(), 16, data, 16).isEmpty());
    EXPECT_TRUE(KPallexAes::encrypt(kKey.constData(), 16, nullptr, 16, data, 16).isEmpty());
    EXPECT_TRUE(
        KPallexAes::encrypt(kKey.constData(), 16, kIv.constData(), 16, nullptr, 0).isEmpty());
    EXPECT_TRUE(KPallexAes::decrypt(nullptr, 16, kIv.constData(), 16, data, 16).isEmpty());
    EXPECT_TRUE(KPallexAes::decrypt(kKey.constData(), 16, nullptr, 16, data, 16).isEmpty());
    EXPECT_TRUE(
        KPallexAes::decrypt(kKey.constData(), 16, kIv.constData(), 16, nullptr, 16).isEmpty());
}

TEST(KPallexAes, EmptyPlaintextEncryptsToOneBlockAndBack)
{
    const QByteArray cipher = KPallexAes::encrypt(kKey, kIv, QByteArray());
    EXPECT_EQ(cipher.size(), 16);
    EXPECT_TRUE(KPallexAes::decrypt(kKey, kIv, cipher).isEmpty());
}

// --- encryption in pieces ---

TEST(KPallexAesPieces, GivesOpensslsCiphertextAroundEveryBlockAndPieceEdge)
{
    constexpr int kPiece = 1 << 20;
    for (const int size : {0, 3, 15, 16, 17, kPiece - 1, kPiece, kPiece + 16 + 5}) {
        SCOPED_TRACE(size);
        const QByteArray plain = randomBytes(size);
        KPallexAesPieces cipher;
        ASSERT_TRUE(cipher.setKey(kKey, kIv));
        QByteArray pieces;
        ASSERT_TRUE(cipher.encrypt(plain, [&](const char *piece, int pieceSize) {
            pieces.append(piece, pieceSize);
            return true;
        }));
        EXPECT_EQ(pieces.size(), KPallexAesPieces::encryptedSize(size));
        EXPECT_EQ(pieces, openssl(QStringLiteral("aes-128-cbc"), kKey, kIv, plain));
    }
}

TEST(KPallexAesPieces, RefusesBadKeysAndStopsWhereTheSinkRefuses)
{
    KPallexAesPieces cipher;
    EXPECT_FALSE(cipher.setKey(QByteArrayLiteral("short"), kIv));
    EXPECT_FALSE(cipher.setKey(kKey, QByteArrayLiteral("short iv")));
    EXPECT_FALSE(
        cipher.encrypt(QByteArrayLiteral("unkeyed"), [](const char *, int) { return true; }));

    ASSERT_TRUE(cipher.setKey(kKey, kIv));
    int calls = 0;
    EXPECT_FALSE(cipher.encrypt(randomBytes(3 << 20), [&](const char *, int) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
}
