// The BSDIFF40 applier against Debian's bsdiff and bspatch, and against hand-made hostile patches.
#include "exchange/KPallexBinPatch.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <bzlib.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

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
        writeFile(oldPath, c.oldData);
        writeFile(newPath, c.newData);
        ASSERT_EQ(kpallex::test::runProcess("bsdiff", {oldPath, newPath, patchPath}), 0);
        ASSERT_EQ(kpallex::test::runProcess("bspatch", {oldPath, outPath, patchPath}), 0);
        const QByteArray expected = readFile(outPath);
        ASSERT_EQ(expected, c.newData);

        KPallexBsPatch patcher;
        QByteArray out;
        qint32 result = -1;
        EXPECT_TRUE(patcher.apply(c.oldData, readFile(patchPath), &out, &result));
        EXPECT_EQ(result, KPallexBinPatch::Applied);
        EXPECT_EQ(out, expected);
    }
}

// --- hand-made patches ---

QByteArray bzip2(const QByteArray &raw)
{
    QByteArray out(raw.size() + raw.size() / 100 + 600, Qt::Uninitialized);
    unsigned int length = static_cast<unsigned int>(out.size());
    const int rc = BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char *>(raw.data()),
                                            static_cast<unsigned int>(raw.size()), 9, 0, 0);
    EXPECT_EQ(rc, BZ_OK);
    out.truncate(static_cast<int>(length));
    return out;
}

// The format's sign-magnitude integer, all eight bytes.
QByteArray patchInt(qint64 value)
{
    quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(magnitude >> (8 * i));
    if (value < 0)
        bytes[7] = static_cast<char>(bytes[7] | 0x80);
    return bytes;
}

struct Triple
{
    qint64 add, copy, seek;
};

QByteArray controlBytes(const std::vector<Triple> &triples)
{
    QByteArray raw;
    for (const Triple &t : triples)
        raw += patchInt(t.add) + patchInt(t.copy) + patchInt(t.seek);
    return raw;
}

// A patch with the given header values and already-compressed blocks.
QByteArray rawPatch(qint64 controlLength, qint64 diffLength, qint64 newSize,
                    const QByteArray &blocks)
{
    return "BSDIFF40" + patchInt(controlLength) + patchInt(diffLength) + patchInt(newSize) + blocks;
}

QByteArray patchOf(const std::vector<Triple> &triples, const QByteArray &diff,
                   const QByteArray &extra, qint64 newSize)
{
    const QByteArray control = bzip2(controlBytes(triples));
    const QByteArray diffBlock = bzip2(diff);
    return rawPatch(control.size(), diffBlock.size(), newSize, control + diffBlock + bzip2(extra));
}

const QByteArray kOld = "0123456789";

struct HostileCase
{
    const char *name;
    std::function<QByteArray()> patch;
    qint32 expected;
    QByteArray expectedOut = QByteArray(); // checked when the patch applies
    QByteArray old = kOld;
    qint64 limit = 1 << 20;
};

std::vector<HostileCase> hostileCases()
{
    return {
        {"31 bytes", [] { return rawPatch(0, 0, 0, QByteArray()).left(31); },
         KPallexBinPatch::PatchCorrupt},
        {"header only, new size 0", [] { return rawPatch(0, 0, 0, QByteArray()); },
         KPallexBinPatch::Applied, QByteArray("")},
        {"header only, new size 5", [] { return rawPatch(0, 0, 5, QByteArray()); },
         KPallexBinPatch::PatchCorrupt},
        {"bad magic",
         [] {
             return patchOf({{2, 0, 0}}, QByteArray(2, '\0'), {}, 2).replace(0, 8, "BSDIFF41");
         },
         KPallexBinPatch::PatchCorrupt},
        {"negative control length", [] { return rawPatch(-1, 0, 1, QByteArray(64, 'x')); },
         KPallexBinPatch::PatchCorrupt},
        {"negative diff length", [] { return rawPatch(0, -8, 1, QByteArray(64, 'x')); },
         KPallexBinPatch::PatchCorrupt},
        {"negative new size", [] { return rawPatch(0, 0, -1, QByteArray()); },
         KPallexBinPatch::PatchCorrupt},
        {"block lengths whose 32-bit sum wraps",
         [] { return rawPatch(0x7fffffff, 0x7fffffff, 1, QByteArray(64, 'x')); },
         KPallexBinPatch::PatchCorrupt},
        {"block lengths past the end", [] { return rawPatch(40, 40, 1, QByteArray(64, 'x')); },
         KPallexBinPatch::PatchCorrupt},
        {"new size above the limit",
         [] { return rawPatch(0, 0, 4097, QByteArray()); },
         KPallexBinPatch::PatchCorrupt,
         {},
         kOld,
         4096},
        {"huge new size is refused before allocating",
         [] { return rawPatch(0, 0, 0x7fffffff, QByteArray()); }, KPallexBinPatch::PatchCorrupt},
        {"magnitude with the top bit of byte 3 is negative as 32 bits",
         [] { return rawPatch(0, 0, 0xffffffffLL, QByteArray()); }, KPallexBinPatch::PatchCorrupt},
        {"add length past the new size",
         [] {
             return patchOf({{5, 0, 0}}, QByteArray(5, '\0'), {}, 4);
         },
         KPallexBinPatch::PatchCorrupt},
        {"huge add length",
         [] {
             return patchOf({{0x7fffffff, 0, 0}}, QByteArray(5, '\0'), {}, 4);
         },
         KPallexBinPatch::PatchCorrupt},
        {"negative add length",
         [] {
             return patchOf({{-1, 2, 0}}, {}, "ab", 2);
         },
         KPallexBinPatch::PatchCorrupt},
        {"copy length past the new size",
         [] {
             return patchOf({{1, 5, 0}}, "\0", "abcde", 4);
         },
         KPallexBinPatch::PatchCorrupt},
        {"negative copy length",
         [] {
             return patchOf({{2, -1, 0}}, QByteArray(2, '\0'), {}, 2);
         },
         KPallexBinPatch::PatchCorrupt},
        {"control block that is not bzip2", [] { return rawPatch(16, 0, 4, QByteArray(64, 'q')); },
         KPallexBinPatch::PatchCorrupt},
        {"control stream that ends before the new data is complete",
         [] {
             return patchOf({{2, 0, 0}}, QByteArray(2, '\0'), {}, 4);
         },
         KPallexBinPatch::PatchCorrupt},
        {"diff stream shorter than the add length",
         [] {
             return patchOf({{4, 0, 0}}, QByteArray(2, '\0'), {}, 4);
         },
         KPallexBinPatch::PatchCorrupt},
        {"cut off inside the extra block",
         [] {
             const QByteArray patch = patchOf({{0, 3000, 0}}, {}, randomBytes(3000, 9), 3000);
             return patch.left(patch.size() - 40);
         },
         KPallexBinPatch::PatchCorrupt},
        {"add and copy",
         [] {
             return patchOf({{3, 2, 0}}, QByteArray("\x01\x01\x01", 3), "xy", 5);
         },
         KPallexBinPatch::Applied, QByteArray("123xy")},
        {"negative seek moves the old position back",
         [] {
             return patchOf({{2, 0, 3}, {2, 0, -4}}, QByteArray(4, '\0'), {}, 4);
         },
         KPallexBinPatch::Applied, QByteArray("0156")},
        {"add bytes outside the old data stay as the diff gave them",
         [] {
             return patchOf({{0, 0, 8}, {4, 0, 0}}, QByteArray("\x01\x01zz", 4), {}, 4);
         },
         KPallexBinPatch::Applied, QByteArray("9:zz")},
        {"seek before the old data",
         [] {
             return patchOf({{0, 0, -2}, {4, 0, 0}}, QByteArray("ab\x01\x01", 4), {}, 4);
         },
         KPallexBinPatch::Applied, QByteArray("ab12")},
        {"bytes 4 to 6 of a field are not read",
         [] {
             QByteArray patch = patchOf({{2, 0, 0}}, QByteArray(2, '\0'), {}, 2);
             patch[24 + 4] = 0x7f;
             patch[24 + 6] = 0x11;
             return patch;
         },
         KPallexBinPatch::Applied, QByteArray("01")},
        {"old data empty",
         [] {
             return patchOf({{1, 0, 0}}, "a", {}, 1);
         },
         KPallexBinPatch::OldEmpty,
         {},
         QByteArray()},
        {"patch empty", [] { return QByteArray(); }, KPallexBinPatch::PatchEmpty},
    };
}

TEST(KPallexBsPatch, AnswersEveryHostilePatchWithItsResultCode)
{
    for (const HostileCase &c : hostileCases()) {
        SCOPED_TRACE(c.name);
        KPallexBsPatch patcher(c.limit);
        QByteArray out("untouched");
        qint32 result = -1;
        const bool ok = patcher.apply(c.old, c.patch(), &out, &result);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(ok, c.expected == KPallexBinPatch::Applied);
        if (ok)
            EXPECT_EQ(out, c.expectedOut);
        else
            EXPECT_EQ(out, QByteArray("untouched"));
    }
}

TEST(KPallexBsPatch, RefusesNewDataAboveTheModulesSizeLimitByDefault)
{
    // The default limit is the host's document size limit, 20 MiB.
    KPallexBsPatch patcher;
    qint32 result = -1;
    EXPECT_FALSE(patcher.apply(kOld, rawPatch(0, 0, 20971521, QByteArray()), nullptr, &result));
    EXPECT_EQ(result, KPallexBinPatch::PatchCorrupt);
}

} // namespace
