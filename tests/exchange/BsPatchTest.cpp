// The BSDIFF40 applier against Debian's bsdiff and bspatch, and against hand-made hostile patches.
#include "exchange/KPallexBinPatch.h"

#include "BsDiffWriter.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using kpallex::test::fileContents;
using kpallex::test::writeFileContents;

namespace {

QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// A document-like text: lines of keys and values, so bsdiff finds long matches.
QByteArray documentText(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray text;
    text.reserve(size + 64);
    while (text.size() < size)
        text += "\"module_" + QByteArray::number(generator.bounded(100000)) +
                "\":{\"value\":" + QByteArray::number(generator.bounded(1000)) + "},\n";
    text.truncate(size);
    return text;
}

// Replaces a few spans by other bytes and inserts and drops some, as a new version would.
QByteArray edited(QByteArray bytes, quint32 seed)
{
    QRandomGenerator generator(seed);
    for (int i = 0; i < 20; ++i) {
        const int at = generator.bounded(bytes.size());
        switch (i % 3) {
        case 0:
            bytes.replace(at, 5, "CHANGED");
            break;
        case 1:
            bytes.insert(at, randomBytes(40, seed + i));
            break;
        default:
            bytes.remove(at, 30);
            break;
        }
    }
    return bytes;
}

struct PeerCase
{
    const char *name;
    QByteArray oldData;
    QByteArray newData;
};

class BsPatchPeer : public ::testing::TestWithParam<int>
{
};

std::vector<PeerCase> peerCases()
{
    const QByteArray small = documentText(600, 1);
    const QByteArray large = documentText(1 << 20, 2);
    return {
        {"small", small, edited(small, 3)},
        {"large", large, edited(large, 4)},
        {"unrelated", randomBytes(50000, 5), randomBytes(64000, 6)},
        {"shrunk to one byte", small, QByteArray("x")},
    };
}

TEST(KPallexBsPatch, GivesWhatDebianBspatchGivesForPatchesMadeByBsdiff)
{
    const QString dir = kpallex::test::makeDir("peer");
    for (const PeerCase &c : peerCases()) {
        SCOPED_TRACE(c.name);
        const QString oldPath = dir + "/old", newPath = dir + "/new";
        const QString patchPath = dir + "/patch", outPath = dir + "/out";
        ASSERT_TRUE(writeFileContents(oldPath, c.oldData));
        ASSERT_TRUE(writeFileContents(newPath, c.newData));
        ASSERT_EQ(kpallex::test::runProcess("bsdiff", {oldPath, newPath, patchPath}), 0);
        ASSERT_EQ(kpallex::test::runProcess("bspatch", {oldPath, outPath, patchPath}), 0);
        const QByteArray expected = fileContents(outPath);
        ASSERT_EQ(expected, c.newData);

        KPallexBsPatch patcher;
        QByteArray out;
        qint32 result = -1;
        EXPECT_TRUE(patcher.apply(c.oldData, fileContents(patchPath), &out, &result));
        EXPECT_EQ(result, KPallexBinPatch::Applied);
        EXPECT_EQ(out, expected);
    }
}

// --- hand-made patches ---

using kpallex::test::bsdiffInt;

struct Triple
{
    qint64 add, copy, seek;
};

QByteArray controlBytes(const std::vector<Triple> &triples)
{
    QByteArray raw;
    for (const Triple &t : triples)
        raw += bsdiffInt(t.add) + bsdiffInt(t.copy) + bsdiffInt(t.seek);
    return raw;
}

// A patch with the given header values and already-compressed blocks.
QByteArray rawPatch(qint64 controlLength, qint64 diffLength, qint64 newSize,
                    const QByteArray &blocks)
{
    return kpallex::test::bsdiffPatchOfBlocks(controlLength, diffLength, newSize, blocks);
}

QByteArray patchOf(const std::vector<Triple> &triples, const QByteArray &diff,
                   const QByteArray &extra, qint64 newSize)
{
    return kpallex::test::bsdiffPatch(controlBytes(triples), diff, extra, newSize);
}

const QByteArray kOld = "0123456789";

// Which check of the applier refuses the patch, besides the result code callers see.
BsDiffRefusal refusalOf(const QByteArray &old, const QByteArray &patch, qint64 limit)
{
    const MemBzBlock block{patch.constData(), patch.size()};
    QByteArray out;
    BsDiffRefusal refusal = BsDiffRefusal::None;
    applyBsDiff(&block, old.constData(), old.size(), limit, &out, &refusal);
    return refusal;
}

struct CorruptCase
{
    const char *name;
    std::function<QByteArray()> patch;
    BsDiffRefusal refusal; // the check the case is about: an earlier one must not refuse it
    qint64 limit = 1 << 20;
};

std::vector<CorruptCase> corruptCases()
{
    using R = BsDiffRefusal;
    return {
        {"31 bytes", [] { return rawPatch(0, 0, 0, QByteArray()).left(31); }, R::TooShort},
        {"header only, new size 5", [] { return rawPatch(0, 0, 5, QByteArray()); },
         R::ControlUnreadable},
        {"bad magic",
         [] {
             return patchOf({{2, 0, 0}}, QByteArray(2, '\0'), {}, 2).replace(0, 8, "BSDIFF41");
         },
         R::BadMagic},
        {"negative control length", [] { return rawPatch(-1, 0, 1, QByteArray(64, 'x')); },
         R::NegativeHeaderValue},
        {"negative diff length", [] { return rawPatch(0, -8, 1, QByteArray(64, 'x')); },
         R::NegativeHeaderValue},
        {"negative new size", [] { return rawPatch(0, 0, -1, QByteArray()); },
         R::NegativeHeaderValue},
        {"block lengths whose 32-bit sum wraps",
         [] { return rawPatch(0x7fffffff, 0x7fffffff, 1, QByteArray(64, 'x')); }, R::BlocksPastEnd},
        {"block lengths past the end", [] { return rawPatch(40, 40, 1, QByteArray(64, 'x')); },
         R::BlocksPastEnd},
        {"new size above the limit",
         [] {
             return patchOf({{0, 4097, 0}}, {}, QByteArray(4097, 'e'), 4097);
         },
         R::NewSizeAboveLimit, 4096},
        {"huge new size is refused before allocating",
         [] { return rawPatch(0, 0, 0x7fffffff, QByteArray()); }, R::NewSizeAboveLimit},
        {"magnitude with the top bit of byte 3 is negative as 32 bits",
         [] { return rawPatch(0, 0, 0xffffffffLL, QByteArray()); }, R::NegativeHeaderValue},
        {"add length past the new size",
         [] {
             return patchOf({{5, 0, 0}}, QByteArray(5, '\0'), {}, 4);
         },
         R::AddPastNewSize},
        {"huge add length",
         [] {
             return patchOf({{0x7fffffff, 0, 0}}, QByteArray(5, '\0'), {}, 4);
         },
         R::AddPastNewSize},
        {"negative add length",
         [] {
             return patchOf({{-1, 2, 0}}, {}, "ab", 2);
         },
         R::NegativeAddLength},
        {"copy length past the new size",
         [] {
             return patchOf({{1, 5, 0}}, QByteArray(1, '\0'), "abcde", 4);
         },
         R::CopyPastNewSize},
        {"negative copy length",
         [] {
             return patchOf({{2, -1, 0}}, QByteArray(2, '\0'), {}, 2);
         },
         R::NegativeCopyLength},
        {"control block that is not bzip2", [] { return rawPatch(16, 0, 4, QByteArray(64, 'q')); },
         R::ControlUnreadable},
        {"control stream that ends before the new data is complete",
         [] {
             return patchOf({{2, 0, 0}}, QByteArray(2, '\0'), {}, 4);
         },
         R::ControlUnreadable},
        {"diff stream shorter than the add length",
         [] {
             return patchOf({{4, 0, 0}}, QByteArray(2, '\0'), {}, 4);
         },
         R::DiffUnreadable},
        {"cut off inside the extra block",
         [] {
             const QByteArray patch = patchOf({{0, 3000, 0}}, {}, randomBytes(3000, 9), 3000);
             return patch.left(patch.size() - 40);
         },
         R::ExtraUnreadable},
    };
}

TEST(KPallexBsPatch, RefusesEveryCorruptPatchAtTheCheckItBreaks)
{
    for (const CorruptCase &c : corruptCases()) {
        SCOPED_TRACE(c.name);
        const QByteArray patch = c.patch();
        KPallexBsPatch patcher(c.limit);
        QByteArray out("untouched");
        qint32 result = -1;
        EXPECT_FALSE(patcher.apply(kOld, patch, &out, &result));
        EXPECT_EQ(result, KPallexBinPatch::PatchCorrupt);
        EXPECT_EQ(out, QByteArray("untouched"));
        EXPECT_EQ(refusalOf(kOld, patch, c.limit), c.refusal);
    }
}

struct EdgeCase
{
    const char *name;
    std::function<QByteArray()> patch;
    QByteArray expectedOut;
};

std::vector<EdgeCase> edgeCases()
{
    return {
        {"header only, new size 0", [] { return rawPatch(0, 0, 0, QByteArray()); }, ""},
        {"add and copy",
         [] {
             return patchOf({{3, 2, 0}}, QByteArray("\x01\x01\x01", 3), "xy", 5);
         },
         "123xy"},
        {"negative seek moves the old position back",
         [] {
             return patchOf({{2, 0, 3}, {2, 0, -4}}, QByteArray(4, '\0'), {}, 4);
         },
         "0156"},
        {"add bytes outside the old data stay as the diff gave them",
         [] {
             return patchOf({{0, 0, 8}, {4, 0, 0}}, QByteArray("\x01\x01zz", 4), {}, 4);
         },
         "9:zz"},
        {"seek before the old data",
         [] {
             return patchOf({{0, 0, -2}, {4, 0, 0}}, QByteArray("ab\x01\x01", 4), {}, 4);
         },
         "ab12"},
        {"bytes 4 to 6 of a field are not read",
         [] {
             QByteArray patch = patchOf({{2, 0, 0}}, QByteArray(2, '\0'), {}, 2);
             patch[24 + 4] = 0x7f;
             patch[24 + 6] = 0x11;
             return patch;
         },
         "01"},
        {"copy up to the new size exactly",
         [] {
             return patchOf({{1, 3, 0}}, QByteArray(1, '\0'), "abc", 4);
         },
         "0abc"},
    };
}

TEST(KPallexBsPatch, AppliesEdgePatchesAsTheFormatReadsThem)
{
    for (const EdgeCase &c : edgeCases()) {
        SCOPED_TRACE(c.name);
        KPallexBsPatch patcher;
        QByteArray out;
        qint32 result = -1;
        EXPECT_TRUE(patcher.apply(kOld, c.patch(), &out, &result));
        EXPECT_EQ(result, KPallexBinPatch::Applied);
        EXPECT_EQ(out, c.expectedOut);
    }
}

TEST(KPallexBsPatch, AnswersEmptyOldDataAndAnEmptyPatchWithTheirOwnCodes)
{
    KPallexBsPatch patcher;
    QByteArray out("untouched");
    qint32 result = -1;
    EXPECT_FALSE(patcher.apply(QByteArray(), patchOf({{1, 0, 0}}, "a", {}, 1), &out, &result));
    EXPECT_EQ(result, KPallexBinPatch::OldEmpty);
    EXPECT_FALSE(patcher.apply(kOld, QByteArray(), &out, &result));
    EXPECT_EQ(result, KPallexBinPatch::PatchEmpty);
    EXPECT_EQ(out, QByteArray("untouched"));
}

TEST(KPallexBsPatch, RefusesNewDataAboveTheModulesSizeLimitByDefault)
{
    // The default limit is the host's document size limit, 20 MiB. Each patch is otherwise
    // sound, so only the limit can refuse it.
    const auto extraOnly = [](int size) {
        return patchOf({{0, size, 0}}, {}, QByteArray(size, 'e'), size);
    };
    KPallexBsPatch patcher;
    QByteArray out;
    qint32 result = -1;
    EXPECT_FALSE(patcher.apply(kOld, extraOnly(20971521), &out, &result));
    EXPECT_EQ(result, KPallexBinPatch::PatchCorrupt);
    EXPECT_TRUE(patcher.apply(kOld, extraOnly(20971520), &out, &result));
    EXPECT_EQ(out.size(), 20971520);
}

} // namespace
