// BSDIFF40 patches that are well formed up to their control values: the input gives the control
// triples, the diff and extra bytes and the old data; the target compresses the three blocks with
// libbz2 and writes a header that matches them, so that mutations reach the applier's arithmetic
// and bounds instead of dying in the decompressor. A plain model of the format says what the
// applier must answer, and the two must agree on every input.
//
// Input, every field little-endian and zero when the input ends early:
//   byte 0       flags: bit 0 makes the new size the sum of the add and copy lengths plus the
//                new size field, so that small values of the field reach either side of the
//                size the triples fill
//   byte 1       bytes cut off the end of the finished patch (all but its first at most)
//   bytes 2-5    new size (int32)
//   byte 6       number of control triples
//   12 per triple  add length, copy length, seek (int32 each)
//   2 + n        diff bytes, after their count (uint16)
//   2 + n        extra bytes, after their count (uint16)
//   the rest     the old data
#include "exchange/KPallexBinPatch.h"

#include "BsDiffWriter.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr qint64 kMaxNewSize = 1 << 20;

class InputReader
{
public:
    InputReader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    quint32 unsignedValue(int bytes)
    {
        quint32 value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= quint32(byte()) << (8 * i);
        return value;
    }
    QByteArray bytes(size_t count)
    {
        const size_t taken = std::min(count, m_size - m_at);
        const QByteArray out(reinterpret_cast<const char *>(m_data + m_at), int(taken));
        m_at += taken;
        return out;
    }
    QByteArray rest() { return bytes(m_size - m_at); }

private:
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }

    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

struct Triple
{
    qint32 add, copy, seek;
};

struct PatchParts
{
    bool newSizeFromTriples = false; // see the input layout above
    int cut = 0;
    qint32 newSize = 0;
    std::vector<Triple> triples;
    QByteArray diff, extra, old;
};

PatchParts readParts(const uint8_t *data, size_t size)
{
    InputReader in(data, size);
    PatchParts parts;
    parts.newSizeFromTriples = in.unsignedValue(1) & 1;
    parts.cut = int(in.unsignedValue(1));
    parts.newSize = qint32(in.unsignedValue(4));
    parts.triples.resize(in.unsignedValue(1));
    qint64 sum = 0;
    for (Triple &t : parts.triples) {
        t = {qint32(in.unsignedValue(4)), qint32(in.unsignedValue(4)), qint32(in.unsignedValue(4))};
        sum += qint64(t.add) + t.copy;
    }
    sum += parts.newSize;
    if (parts.newSizeFromTriples && sum >= INT32_MIN && sum <= INT32_MAX)
        parts.newSize = qint32(sum);
    parts.diff = in.bytes(in.unsignedValue(2));
    parts.extra = in.bytes(in.unsignedValue(2));
    parts.old = in.rest();
    return parts;
}

QByteArray buildPatch(const PatchParts &parts)
{
    using kpallex::test::bsdiffInt;
    QByteArray control;
    for (const Triple &t : parts.triples)
        control += bsdiffInt(t.add) + bsdiffInt(t.copy) + bsdiffInt(t.seek);
    // The smallest block size: the blocks are small, and the decompressor's work space follows it.
    QByteArray patch =
        kpallex::test::bsdiffPatch(control, parts.diff, parts.extra, parts.newSize, 1);
    // At least one byte stays: an empty patch is refused before it is looked at.
    patch.chop(std::min(parts.cut, patch.size() - 1));
    return patch;
}

// What the applier must answer for the uncut patch, straight from the format: each triple adds
// diff bytes to the old bytes under the old position (old bytes outside the old data count as
// zero), copies extra bytes, and moves the old position by the add length and the seek.
qint32 expectedResult(const PatchParts &parts, QByteArray *expected)
{
    if (parts.old.isEmpty())
        return KPallexBinPatch::OldEmpty;
    const qint64 newSize = parts.newSize;
    if (newSize < 0 || newSize > kMaxNewSize)
        return KPallexBinPatch::PatchCorrupt;
    QByteArray built;
    qint64 oldPos = 0, diffAt = 0, extraAt = 0;
    for (size_t i = 0; built.size() < newSize; ++i) {
        if (i == parts.triples.size())
            return KPallexBinPatch::PatchCorrupt;
        const Triple &t = parts.triples[i];
        if (t.add < 0 || t.copy < 0 || built.size() + qint64(t.add) > newSize ||
            diffAt + t.add > parts.diff.size())
            return KPallexBinPatch::PatchCorrupt;
        for (qint64 k = 0; k < t.add; ++k) {
            const qint64 at = oldPos + k;
            const char oldByte = at >= 0 && at < parts.old.size() ? parts.old[int(at)] : '\0';
            built.append(char(parts.diff[int(diffAt + k)] + oldByte));
        }
        diffAt += t.add;
        if (built.size() + qint64(t.copy) > newSize || extraAt + t.copy > parts.extra.size())
            return KPallexBinPatch::PatchCorrupt;
        built += parts.extra.mid(int(extraAt), t.copy);
        extraAt += t.copy;
        oldPos += qint64(t.add) + t.seek;
    }
    *expected = built;
    return KPallexBinPatch::Applied;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const PatchParts parts = readParts(data, size);
    QByteArray expected;
    const qint32 expectedCode = expectedResult(parts, &expected);

    KPallexBsPatch patcher(kMaxNewSize);
    QByteArray out("untouched");
    qint32 result = -1;
    const bool ok = patcher.apply(parts.old, buildPatch(parts), &out, &result);
    if (ok != (result == KPallexBinPatch::Applied))
        __builtin_trap();
    if (!ok && out != "untouched")
        __builtin_trap();
    // A cut patch may fail where the whole one applies, but never applies differently, and
    // never turns a refusal into success.
    if (parts.cut > 0 && expectedCode == KPallexBinPatch::Applied && result != expectedCode) {
        if (result != KPallexBinPatch::PatchCorrupt)
            __builtin_trap();
        return 0;
    }
    if (result != expectedCode || (ok && out != expected))
        __builtin_trap();
    return 0;
}
