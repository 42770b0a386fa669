/*
 * Checks how the store saves, reads, replaces and removes its data files, and what state it keeps
 * when one of these fails. A save writes a new file, a replace moves it over the current one, and
 * a read loads either into memory by its name format. Separate store objects for one project share
 * only what is on disk, so a second object stands for a restarted process or another writer. The
 * fixture clears the data folders before each test. The byte offsets used to damage files rely on
 * the layout of a 32-byte header, 32 characters of MD5 text, then the ciphertext.
 */
#include "StoreHost.h"
#include "StoreTestData.h"
#include "TestEnvironment.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexPublicData.h"

#include "KPallexAes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>

using storetest::fileIv;
using storetest::fileKey;
using storetest::kProject;

namespace {

// This is 20 * 1024 * 1024 bytes. A payload length equal to it passes, and one byte more is
// refused.
constexpr qint64 kLimit = 20971520; // the default size limit

// A file that cannot be opened gives a null array, so a missing file shows up as a failed
// comparison in the caller.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the folder first because SetUp() removed it. A failed ASSERT here leaves only this
// helper: the test is marked as failed but its caller goes on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A header with the given fields; the rest of a file is appended by the caller.
QByteArray header(quint32 format, qint64 version, quint32 md5Length, quint32 reservedLength,
                  quint32 payloadLength)
{
    // Fields are little-endian: format at 0, version at 8, MD5 length at 16, reserved length at
    // 20, payload length at 24. Bytes 4 to 7 and 28 to 31 belong to no field and stay zero.
    QByteArray bytes(32, '\0');
    qToLittleEndian<quint32>(format, bytes.data());
    qToLittleEndian<qint64>(version, bytes.data() + 8);
    qToLittleEndian<quint32>(md5Length, bytes.data() + 16);
    qToLittleEndian<quint32>(reservedLength, bytes.data() + 20);
    qToLittleEndian<quint32>(payloadLength, bytes.data() + 24);
    return bytes;
}

// The files hold the MD5 of the ciphertext, not of the document, as 32 lower-case hexadecimal
// characters.
QByteArray md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

class PublicData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useOwnOfficeHome();
        QDir(KPallexUtils::dataDir()).removeRecursively();
        QDir(KPallexUtils::defaultLangDir()).removeRecursively();
    }

    QString newPath() const { return m_store.newFilePath(DataFileKind::Config); }
    QString currentPath() const { return m_store.currentFilePath(DataFileKind::Config); }

    // Format 2 is what a fresh store expects and 1 is the JSON mode. The error may be left null
    // when only the result matters.
    bool save(KPallexPublicData &store, qint64 version, const QByteArray &document, int format = 2,
              KPallexError *error = nullptr)
    {
        return store.setNewData(version, format, document, fileKey(), fileIv(),
                                DataFileKind::Config, error);
    }

    // The name format picks the file: "new_v3_%1" for the new one and "old_v3_%1" for the current
    // one. Both error pointers may be null.
    bool read(KPallexPublicData &store, const QString &nameFormat, KPallexError *error,
              KPallexError *detail)
    {
        return store.readOriginalData(fileKey(), fileIv(), error, detail, nameFormat,
                                      DataFileKind::Config);
    }

    KPallexPublicData m_store{QString(), kProject};
};

} // namespace

TEST_F(PublicData, WritesTheLayoutThatAnIndependentReaderAccepts)
{
    const QByteArray document = storetest::documentOfVersion(5) + "tail";
    // Larger than 4294967295, so a version cut to 32 bits anywhere on the way would be noticed.
    const qint64 version = Q_INT64_C(123456789012);
    ASSERT_TRUE(save(m_store, version, document));

    const QString documentPath = kpallex::test::root() + QStringLiteral("/document.bin");
    writeBytes(documentPath, document);
    QByteArray output;
    // The checker is a separate Python program that gets the key, the IV, the plain document, the
    // version and the format. A mistake made alike in the store's writer and reader would pass a
    // round trip but not this.
    const int exitCode = kpallex::test::runProcess(
        QStringLiteral("python3"),
        {QStringLiteral(KPALLEX_STORE_CHECKER), newPath(), QString::fromLatin1(fileKey().toHex()),
         QString::fromLatin1(fileIv().toHex()), documentPath, QString::number(version),
         QStringLiteral("2")},
        &output);
    EXPECT_EQ(exitCode, 0) << output.constData();

    const QByteArray ciphertext = KPallexAes::encrypt(fileKey(), fileIv(), document);
    // 64 is the 32-byte header plus the 32 characters of MD5 text. No reserved bytes are written.
    EXPECT_EQ(QFileInfo(newPath()).size(), 64 + ciphertext.size());
    // The temporary file must be gone once the save has succeeded.
    EXPECT_FALSE(QFileInfo::exists(newPath() + QStringLiteral(".tmp")));
}

TEST_F(PublicData, ReadsBackWhatItSavedInEitherFormat)
{
    // Format 2 is saved as version 20 and format 1 as version 10, so the second save also shows
    // that a lower version than the one held is still written.
    for (int format : {2, 1}) {
        const QByteArray document = storetest::documentOfVersion(format * 10);
        ASSERT_TRUE(save(m_store, format * 10, document, format));
        // A fresh store, as after a restart: it expects protobuf until told otherwise, and must
        // still reload what a JSON-mode run stored.
        KPallexPublicData reloaded(QString(), kProject);
        KPallexError error;
        KPallexError detail;
        EXPECT_TRUE(read(reloaded, QStringLiteral("new_v3_%1"), &error, &detail));
        EXPECT_FALSE(error.hasError()) << format;
        EXPECT_FALSE(detail.hasError()) << format;
        EXPECT_EQ(reloaded.data(), document);
        EXPECT_EQ(reloaded.format(), quint32(format));
        EXPECT_EQ(reloaded.newDataVersion(), format * 10);
        // A new file read is held, not current: the current version stays what is on disk.
        EXPECT_EQ(reloaded.oldDataVersion(), 0);
    }
}

// Puts version 4 in the current file and version 9 in the new one, then reads them in turn.
// newDataVersion() follows the data last read, so it goes from 9 back to 4, while oldDataVersion()
// stays 0 until the current file is read.
TEST_F(PublicData, OnlyAReadOfTheCurrentFileMovesTheCurrentVersion)
{
    ASSERT_TRUE(save(m_store, 4, storetest::documentOfVersion(4)));
    KPallexError error;
    ASSERT_TRUE(m_store.replaceData(&error, DataFileKind::Config));
    ASSERT_TRUE(save(m_store, 9, storetest::documentOfVersion(9)));

    KPallexPublicData reloaded(QString(), kProject);
    KPallexError detail;
    ASSERT_TRUE(read(reloaded, QStringLiteral("new_v3_%1"), &error, &detail));
    EXPECT_EQ(reloaded.newDataVersion(), 9);
    EXPECT_EQ(reloaded.oldDataVersion(), 0);
    ASSERT_TRUE(read(reloaded, QStringLiteral("old_v3_%1"), &error, &detail));
    EXPECT_EQ(reloaded.newDataVersion(), 4);
    EXPECT_EQ(reloaded.oldDataVersion(), 4);
}

TEST_F(PublicData, SizeCheckOfTheCurrentFileLeavesTheNewOne)
{
    // Both files are a bare header of 32 bytes: the check goes by the payload length written there
    // and not by the size on disk.
    writeBytes(newPath(), header(2, 9, 32, 0, 100));
    writeBytes(currentPath(), header(2, 8, 32, 0, quint32(kLimit + 1)));

    KPallexError error;
    bool fromNew = false;
    // Without the last argument the new file would be the one checked, since it exists. With it
    // the flag still tells that there is a new file, but the header returned and the file deleted
    // are the current one's. The header output may be null.
    const DataFileHeader checked = m_store.verifyDataFileSize(
        nullptr, &fromNew, &error, DataFileKind::Config, SizeCheckedFile::Current);
    EXPECT_TRUE(fromNew) << "a new file exists";
    EXPECT_EQ(checked.version, 8);
    EXPECT_EQ(error.code(), KPallexError::DataSizeOverLimit);
    EXPECT_FALSE(QFileInfo::exists(currentPath()));
    EXPECT_TRUE(QFileInfo::exists(newPath()));
}

TEST_F(PublicData, RefusesDamagedFilesWithTheirCodesAndKeepsWhatItHeld)
{
    // The store holds a good current file before each bad read.
    const QByteArray held = storetest::documentOfVersion(7);
    ASSERT_TRUE(save(m_store, 7, held));
    ASSERT_TRUE(m_store.replaceData(nullptr, DataFileKind::Config));
    const QByteArray document = storetest::documentOfVersion(8);
    // A second store writes version 8, after version 7 has become current. Each case can then
    // start from the good file and still find version 7 to hold.
    KPallexPublicData writer(QString(), kProject);
    ASSERT_TRUE(save(writer, 8, document));
    const QByteArray good = readBytes(newPath());
    ASSERT_EQ(good.size(), 64 + KPallexAes::encrypt(fileKey(), fileIv(), document).size());
    const QByteArray payload = good.mid(64);

    using Mutation = std::function<QByteArray()>;
    // A case builds its bytes only when it runs. A null array means that no file is written, while
    // the non-null QByteArray("") makes an empty file, and the two give different codes.
    struct Case
    {
        const char *what;
        Mutation file; // a null result: no file at all
        int detail;    // 1: the read succeeds
    };
    // The MD5 covers the payload alone, so a header changed to format 1 still reads. In the
    // wrapping case 0xFFFFFFF0 + 0x10 is 0 in 32 bits, so header and payload would add up to 32 +
    // 0 + 32 = 64, exactly the size of that file. Only a wider sum finds the mismatch.
    const Case cases[] = {
        {"as written", [&] { return good; }, 1},
        {"no file", [] { return QByteArray(); }, KPallexError::FileNotFound},
        {"truncated by one byte", [&] { return good.left(good.size() - 1); },
         KPallexError::FileSizeMismatch},
        {"extended by one byte", [&] { return good + 'x'; }, KPallexError::FileSizeMismatch},
        {"shorter than a header", [&] { return good.left(31); }, KPallexError::FileMapError},
        {"empty", [] { return QByteArray(""); }, KPallexError::FileMapError},
        {"unknown format", [&] { return header(3, 8, 32, 0, payload.size()) + good.mid(32); },
         KPallexError::FormatMismatch},
        {"JSON format", [&] { return header(1, 8, 32, 0, payload.size()) + good.mid(32); }, 1},
        {"wrong MD5",
         [&] {
             QByteArray bad = good;
             // Offset 40 is the ninth character of the MD5 text. It is swapped for another valid
             // hexadecimal digit, so only the comparison can fail.
             bad[40] = bad[40] == 'a' ? 'b' : 'a';
             return bad;
         },
         KPallexError::Md5Mismatch},
        {"upper-case MD5", [&] { return good.left(32) + good.mid(32, 32).toUpper() + payload; }, 1},
        {"payload changed",
         [&] {
             QByteArray bad = good;
             // Offset 70 is payload byte 6, after the 64 bytes in front of it. One flipped bit is
             // enough for the stored MD5 not to match.
             bad[70] = static_cast<char>(bad[70] ^ 1);
             return bad;
         },
         KPallexError::Md5Mismatch},
        {"MD5 text of another length",
         [&] { return header(2, 8, 31, 0, payload.size()) + good.mid(32, 31) + payload; },
         KPallexError::Md5Mismatch},
        {"reserved bytes skipped",
         [&] { return header(2, 8, 32, 3, payload.size()) + good.mid(32, 32) + "res" + payload; },
         1},
        {"empty payload", [&] { return header(2, 8, 32, 0, 0) + md5Hex(QByteArray()); },
         KPallexError::DataEmpty},
        {"lengths that wrap in 32 bits",
         [&] { return header(2, 8, 0xFFFFFFF0u, 0x10u, 32) + good.mid(32, 32); },
         KPallexError::FileSizeMismatch},
        {"payload that does not decrypt",
         [&] {
             // 17 bytes are not a whole number of 16-byte AES blocks. The length and MD5 are made
             // for these 17 bytes, so every earlier check passes and decryption is the step that
             // fails.
             const QByteArray odd = payload.left(17);
             return header(2, 8, 32, 0, odd.size()) + md5Hex(odd) + odd;
         },
         KPallexError::DecryptError},
    };

    for (const Case &c : cases) {
        KPallexPublicData store(QString(), kProject);
        KPallexError setupError;
        KPallexError setupDetail;
        // Loads version 7 from the current file into a fresh store, so that a refused read has
        // earlier data, versions and format to keep.
        ASSERT_TRUE(read(store, QStringLiteral("old_v3_%1"), &setupError, &setupDetail));

        // Clears the previous case's file, without which "no file" would read that one.
        QFile::remove(newPath());
        const QByteArray bytes = c.file();
        if (!bytes.isNull())
            writeBytes(newPath(), bytes);
        KPallexError error;
        KPallexError detail;
        const bool ok = read(store, QStringLiteral("new_v3_%1"), &error, &detail);
        EXPECT_EQ(ok, c.detail == 1) << c.what;
        // A detail code of 1 stands for no error, which is why the table can use one column for
        // both outcomes.
        EXPECT_EQ(detail.code(), c.detail) << c.what;
        if (c.detail == 1) {
            EXPECT_FALSE(error.hasError()) << c.what;
            EXPECT_EQ(store.data(), document) << c.what;
            EXPECT_EQ(store.newDataVersion(), 8) << c.what;
        } else {
            // The outer error is the same for each kind of damage and has no text. Only the detail
            // tells the cases apart.
            EXPECT_EQ(error.code(), KPallexError::ReadDataError) << c.what;
            EXPECT_TRUE(error.text().isEmpty()) << c.what;
            // Data, both versions and format are changed together or not at all, so a failed read
            // never leaves a mix of old and new.
            EXPECT_EQ(store.data(), held) << c.what;
            EXPECT_EQ(store.newDataVersion(), 7) << c.what;
            EXPECT_EQ(store.oldDataVersion(), 7) << c.what;
            EXPECT_EQ(store.format(), 2u) << c.what;
        }
    }
}

TEST_F(PublicData, HandsTheDocumentToWorkWhileItChecksAndFailsAWrongMd5AllTheSame)
{
    const QByteArray held = storetest::documentOfVersion(7);
    ASSERT_TRUE(save(m_store, 7, held));
    ASSERT_TRUE(m_store.replaceData(nullptr, DataFileKind::Config));
    struct Case
    {
        const char *what;
        int bytes;        // of the document; 1 MiB and more is checked on a thread of its own
        bool payloadFlip; // one payload byte changed after the MD5 was written
    };
    // 3 << 20 is 3145728 bytes, above the 1 MiB from which the check has its own thread, and 1000
    // is well below it. Each size is tried with a good and a changed payload.
    const Case cases[] = {
        {"small, as written", 1000, false},
        {"small, payload changed", 1000, true},
        {"large, as written", 3 << 20, false},
        {"large, payload changed", 3 << 20, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KPallexPublicData store(QString(), kProject);
        ASSERT_TRUE(read(store, QStringLiteral("old_v3_%1"), nullptr, nullptr));
        QByteArray document(c.bytes, '\0');
        // Steps by 7 through 26 letters, giving a, h, o, v, c and so on. As 7 and 26 share no
        // factor, all letters occur before the pattern repeats.
        for (int i = 0; i < document.size(); ++i)
            document[i] = static_cast<char>('a' + (i * 7) % 26);
        KPallexPublicData writer(QString(), kProject);
        ASSERT_TRUE(save(writer, 8, document));
        QByteArray bytes = readBytes(newPath());
        // Byte 100 lies in the payload, 36 bytes after its start at 64, so the header and the
        // stored MD5 stay as written.
        if (c.payloadFlip)
            bytes[100] = static_cast<char>(bytes[100] ^ 1);
        writeBytes(newPath(), bytes);

        QByteArray seen;
        quint32 seenFormat = 0;
        KPallexError error;
        KPallexError detail;
        // The work may be given a document whose MD5 then proves wrong, so its result counts only
        // if the read returns true. For that reason the captured values are compared only in the
        // good cases.
        const bool ok = store.readOriginalData(fileKey(), fileIv(), &error, &detail,
                                               QStringLiteral("new_v3_%1"), DataFileKind::Config,
                                               [&](const QByteArray &decrypted, quint32 format) {
                                                   seen = decrypted;
                                                   seenFormat = format;
                                               });
        EXPECT_EQ(ok, !c.payloadFlip);
        if (c.payloadFlip) {
            EXPECT_EQ(detail.code(), KPallexError::Md5Mismatch);
            // Although the work may already have run, the store itself must still hold version 7.
            EXPECT_EQ(store.data(), held);
            EXPECT_EQ(store.newDataVersion(), 7);
        } else {
            EXPECT_EQ(seen, document) << "the work saw what the read then kept";
            EXPECT_EQ(seenFormat, 2u);
            EXPECT_EQ(store.data(), document);
            EXPECT_EQ(store.newDataVersion(), 8);
        }
        QFile::remove(newPath());
    }
}

TEST_F(PublicData, SizeCheckDeletesFilesOverTheLimit)
{
    // The two largest lengths would be negative as signed 32-bit numbers, -2147483648 and -1, and
    // would slip under the limit. They pass this test only if the length is compared as unsigned.
    struct Case
    {
        const char *what;
        quint32 payloadLength;
        bool passes;
    } const cases[] = {
        {"at the limit", quint32(kLimit), true},
        {"one byte over", quint32(kLimit + 1), false},
        {"top bit set", 0x80000000u, false},
        {"largest length", 0xFFFFFFFFu, false},
        {"small", 100, true},
    };
    for (const Case &c : cases) {
        // Only one of the two files exists in each pass, so the check has to find it by itself and
        // delete that one.
        for (bool inNew : {true, false}) {
            QFile::remove(newPath());
            QFile::remove(currentPath());
            const QString path = inNew ? newPath() : currentPath();
            writeBytes(path, header(2, 9, 32, 0, c.payloadLength));

            KPallexError error;
            DataFileHeader out;
            // Starts with the wrong answer, so a call that left the flag alone would fail.
            bool fromNew = !inNew;
            const DataFileHeader result =
                m_store.verifyDataFileSize(&out, &fromNew, &error, DataFileKind::Config);
            EXPECT_EQ(fromNew, inNew) << c.what;
            // The header is returned in full even when its file has just been deleted, both as the
            // result and through the pointer.
            EXPECT_EQ(result.payloadLength, c.payloadLength) << c.what;
            EXPECT_EQ(out.version, 9) << c.what;
            EXPECT_EQ(error.hasError(), !c.passes) << c.what;
            EXPECT_EQ(QFileInfo::exists(path), c.passes) << c.what;
            if (!c.passes)
                EXPECT_EQ(error.code(), KPallexError::DataSizeOverLimit) << c.what;
        }
    }
}

TEST_F(PublicData, HeaderComesFromTheNewFileWhenThereIsOne)
{
    // Starts as true, so that the call has to clear it when there is no file at all.
    bool fromNew = true;
    const DataFileHeader none = m_store.readHeader(&fromNew, DataFileKind::Config);
    EXPECT_FALSE(fromNew);
    EXPECT_EQ(none.format, 0u);
    EXPECT_EQ(none.version, 0);
    EXPECT_EQ(none.payloadLength, 0u);

    writeBytes(currentPath(), header(2, 3, 32, 0, 5));
    EXPECT_EQ(m_store.readHeader(&fromNew, DataFileKind::Config).version, 3);
    EXPECT_FALSE(fromNew);
    // Eight bytes hold the format but end just before the version, so the 4 given here never
    // reaches the file. Format 1, where the current file has 2, shows that the short new file was
    // preferred.
    writeBytes(newPath(), header(1, 4, 32, 0, 5).left(8));
    const DataFileHeader partial = m_store.readHeader(&fromNew, DataFileKind::Config);
    EXPECT_TRUE(fromNew);
    EXPECT_EQ(partial.format, 1u);
    EXPECT_EQ(partial.version, 0) << "a short file leaves the rest of the header zero";
}

TEST_F(PublicData, SameVersionOrEmptyDataWritesNothing)
{
    ASSERT_TRUE(save(m_store, 4, "four"));
    // With the file gone, any write by the next two saves would show. It also proves that the
    // repeat is recognised by what the store remembers and not by what is on disk.
    QFile::remove(newPath());
    // Version and format alone decide whether a save is a repeat. The differing bytes are ignored,
    // the call still returns true, and the data held stays "four".
    EXPECT_TRUE(save(m_store, 4, "other bytes"));
    EXPECT_TRUE(save(m_store, 5, QByteArray()));
    EXPECT_FALSE(QFileInfo::exists(newPath()));
    EXPECT_EQ(m_store.data(), "four");
    EXPECT_TRUE(save(m_store, 4, "json now", 1)) << "the format changed";
    EXPECT_TRUE(QFileInfo::exists(newPath()));
}

TEST_F(PublicData, FailedWriteLeavesVersionFormatAndDataAsTheyWere)
{
    ASSERT_TRUE(save(m_store, 4, "four"));
    // A folder where the temporary file belongs: it cannot be written.
    ASSERT_TRUE(QDir().mkpath(newPath() + QStringLiteral(".tmp/blocked")));

    KPallexError error;
    // Version, format and data all differ from what is held, so each of the three checks below
    // would notice a value taken over before the write succeeded.
    EXPECT_FALSE(save(m_store, 5, "five", 1, &error));
    EXPECT_EQ(error.code(), KPallexError::FileOpenError);
    EXPECT_EQ(m_store.newDataVersion(), 4);
    EXPECT_EQ(m_store.format(), 2u);
    EXPECT_EQ(m_store.data(), "four");

    // The next attempt with the same data is not mistaken for one already written.
    ASSERT_TRUE(QDir(newPath() + QStringLiteral(".tmp")).removeRecursively());
    // Had the failed attempt left version 5 and format 1 behind, this would return true without
    // writing, and the reload below would find no such file.
    EXPECT_TRUE(save(m_store, 5, "five", 1, &error));
    KPallexPublicData reloaded(QString(), kProject);
    ASSERT_TRUE(read(reloaded, QStringLiteral("new_v3_%1"), nullptr, nullptr));
    EXPECT_EQ(reloaded.data(), "five");
}

TEST_F(PublicData, FullDiskFailsTheSaveAndKeepsTheEarlierFile)
{
    QByteArray output;
    // Runs in a helper because a limit on file size applies to the whole process and would also
    // hit the test's own files. The helper prints the error code of its failed save.
    ASSERT_EQ(kpallex::test::runProcess(
                  QStringLiteral(KPALLEX_STORE_HELPER),
                  {QStringLiteral("save-over-file-limit"), QStringLiteral("65536")}, &output),
              0)
        << output.constData();
    EXPECT_EQ(output.trimmed(), QByteArray::number(KPallexError::FileMapError));
    EXPECT_FALSE(QFileInfo::exists(newPath() + QStringLiteral(".tmp")));
    // The new file must still be the earlier, complete one, so the failed write cannot have gone
    // directly into it.
    ASSERT_TRUE(read(m_store, QStringLiteral("new_v3_%1"), nullptr, nullptr));
    EXPECT_EQ(m_store.data(), "small");
}

TEST_F(PublicData, AFolderWhereAStoreFileBelongsIsAnErrorLine)
{
    const QString log = kpallex::test::root() + QStringLiteral("/store.log");
    useOwnOfficeHome({QStringLiteral("files/log=") + log});
    struct Case
    {
        const char *name;
        std::function<QString()> folder; // made, with a file inside, before the call
        std::function<bool()> operation;
    };
    const Case cases[] = {
        {"NewFile", [this] { return newPath(); }, [this] { return save(m_store, 5, "five"); }},
        {"TemporaryFile", [this] { return newPath() + QStringLiteral(".tmp"); },
         [this] { return save(m_store, 6, "six"); }},
        {"CurrentFile", [this] { return currentPath(); },
         [this] {
             KPallexError error;
             KPallexError detail;
             return read(m_store, QStringLiteral("old_v3_%1"), &error, &detail);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty log, so that exactly one line can be expected from one
        // operation.
        QFile::remove(log);
        const QString folder = c.folder();
        // The inner folder keeps the outer one from being empty, so it can neither be renamed over
        // nor removed by a plain rmdir.
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
        EXPECT_FALSE(c.operation());
        const QStringList errors = storetest::errorMessages(log);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors.first().contains(QStringLiteral("the store name ") + folder +
                                            QStringLiteral(" is taken by a folder")))
            << errors.first().toStdString();
        // Cleared so that the next operation meets only its own obstacle.
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }
    // A file that is only missing is no such fault.
    QFile::remove(log);
    EXPECT_FALSE(read(m_store, QStringLiteral("old_v3_%1"), nullptr, nullptr));
    EXPECT_TRUE(storetest::errorMessages(log).isEmpty());
    useOwnOfficeHome();
}

TEST_F(PublicData, EmptyCiphertextIsRefusedWithoutTouchingFiles)
{
    KPallexError error;
    // Nine bytes are no valid AES key length, so encryption yields nothing and the save fails. An
    // empty document, by contrast, is accepted and just not written.
    EXPECT_FALSE(
        m_store.setNewData(3, 2, "data", "short key", fileIv(), DataFileKind::Config, &error));
    EXPECT_EQ(error.code(), KPallexError::DataEmpty);
    EXPECT_FALSE(QFileInfo::exists(newPath()));
}

TEST_F(PublicData, ReplaceMovesTheNewFileOverTheCurrentOne)
{
    KPallexError error;
    // A missing new file counts as success, so callers may replace without looking first, and the
    // current version stays 0.
    EXPECT_TRUE(m_store.replaceData(&error, DataFileKind::Config)) << "nothing to replace";
    EXPECT_EQ(m_store.oldDataVersion(), 0);

    ASSERT_TRUE(save(m_store, 6, "six"));
    const QByteArray written = readBytes(newPath());
    EXPECT_TRUE(m_store.replaceData(&error, DataFileKind::Config));
    EXPECT_FALSE(error.hasError());
    EXPECT_EQ(m_store.oldDataVersion(), 6);
    EXPECT_FALSE(QFileInfo::exists(newPath()));
    // Compared as raw bytes: the file is moved as it is, not decrypted and written again.
    EXPECT_EQ(readBytes(currentPath()), written);
}

TEST_F(PublicData, FailedReplaceKeepsTheCurrentFile)
{
    ASSERT_TRUE(save(m_store, 6, "six"));
    // A non-empty folder in place of the current file cannot be renamed over.
    ASSERT_TRUE(QDir().mkpath(currentPath() + QStringLiteral("/inside")));

    KPallexError error;
    EXPECT_FALSE(m_store.replaceData(&error, DataFileKind::Config));
    EXPECT_EQ(error.code(), KPallexError::FileReplaceError);
    EXPECT_TRUE(error.text().startsWith(QStringLiteral("MoveFileExW Failed, error code: ")))
        << error.text().toStdString();
    // A 0 would mean that the system's error number was lost before it was put into the text.
    EXPECT_NE(error.text(), QStringLiteral("MoveFileExW Failed, error code: 0"));
    EXPECT_EQ(m_store.oldDataVersion(), 0);
    // The new file stays in place, so the replace can be tried again once the obstacle is gone.
    EXPECT_TRUE(QFileInfo::exists(newPath()));
    EXPECT_TRUE(QFileInfo(currentPath()).isDir());
}

TEST_F(PublicData, RemovesOnlyTheNewConfigurationFile)
{
    ASSERT_TRUE(save(m_store, 6, "six"));
    ASSERT_TRUE(m_store.replaceData(nullptr, DataFileKind::Config));
    ASSERT_TRUE(save(m_store, 7, "seven"));
    m_store.removeInvalidNewData();
    EXPECT_FALSE(QFileInfo::exists(newPath()));
    EXPECT_TRUE(QFileInfo::exists(currentPath()));
    // A second call finds nothing to remove and must simply return.
    m_store.removeInvalidNewData();
}

TEST_F(PublicData, LanguagePacksLiveInTheirLanguageFolders)
{
    useOwnOfficeHome({QStringLiteral("info/uiLanguage=de_DE")});
    // Each pack has a store of its own, so their equal version and format cannot make the second
    // save count as a repeat of the first.
    KPallexPublicData ui(QString(), kProject);
    ASSERT_TRUE(
        ui.setNewData(1, 2, "pack", fileKey(), fileIv(), DataFileKind::UiLanguagePack, nullptr));
    KPallexPublicData fallback(QString(), kProject);
    ASSERT_TRUE(fallback.setNewData(1, 2, "default pack", fileKey(), fileIv(),
                                    DataFileKind::DefaultLanguagePack, nullptr));

    const QString uiPath = ui.newFilePath(DataFileKind::UiLanguagePack);
    // Asked of the store that saved only the other pack: the folder follows from the kind of file,
    // not from what the object has written.
    const QString defaultPath = ui.newFilePath(DataFileKind::DefaultLanguagePack);
    EXPECT_TRUE(uiPath.endsWith(QStringLiteral("/kpallex/de_DE/new_i18n_60")))
        << uiPath.toStdString();
    EXPECT_TRUE(defaultPath.endsWith(QStringLiteral("/kpallex/en_US/new_i18n_60")));
    EXPECT_TRUE(QFileInfo::exists(uiPath));
    EXPECT_TRUE(QFileInfo::exists(defaultPath));
    EXPECT_TRUE(
        ui.currentFilePath(DataFileKind::DefaultLanguagePack).endsWith(QStringLiteral("/i18n_60")));

    ASSERT_TRUE(fallback.replaceData(nullptr, DataFileKind::DefaultLanguagePack));
    KPallexPublicData reloaded(QString(), kProject);
    // A current language pack has no "old_" in its name, unlike the configuration file. The kind
    // must be given along with the name format, since it selects the language folder.
    ASSERT_TRUE(reloaded.readOriginalData(fileKey(), fileIv(), nullptr, nullptr,
                                          QStringLiteral("i18n_%1"),
                                          DataFileKind::DefaultLanguagePack));
    EXPECT_EQ(reloaded.data(), "default pack");
}
