/*
 * Rebuilds new data from old data and a BSDIFF40 patch. The header is validated first, then three
 * bzip2 readers run side by side: each control triple says how many diff bytes to add to old
 * bytes, how many extra bytes to copy, and how far to move in the old data. The result grows in a
 * local buffer and reaches the caller only when complete. The class wrapper adds the empty-input
 * checks and the size limit.
 */
#include "KPallexBinPatch.h"

#include "foundation/KPallexUtils.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr qint64 kHeaderSize = 32;
constexpr int kIntSize = 8;

// The format's 8-byte sign-magnitude integer. Only bytes 0 to 3 carry the magnitude and the top
// bit of byte 7 the sign; the value is a signed 32-bit number, as every size here is.
qint32 readPatchInt(const unsigned char *bytes)
{
    // Bytes 05 00 00 00 00 00 00 80 give magnitude 5 with the sign bit set; negating modulo 2^32
    // yields 0xFFFFFFFB, which is -5.
    quint32 magnitude = quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 |
                        quint32(bytes[3]) << 24;
    if (bytes[7] & 0x80)
        magnitude = 0u - magnitude;
    return static_cast<qint32>(magnitude);
}

// Reads exactly length bytes; anything short or a decompressor error is a corrupt patch.
bool readExactly(MemBzReader *reader, char *buffer, qint64 length)
{
    int bzerror = BZ_OK;
    const int got = memBzRead(&bzerror, reader, buffer, static_cast<int>(length));
    // BZ_STREAM_END counts as success when the full length arrived, because a block's last read
    // may also reach the end of its stream.
    return got == length && (bzerror == BZ_OK || bzerror == BZ_STREAM_END);
}

MemBzReaderPtr openReader(MemBzBlock *block)
{
    int bzerror = BZ_OK;
    return MemBzReaderPtr(memBzReadOpen(&bzerror, block, 0, 0, nullptr, 0));
}

// Adds the old bytes under [oldPos, oldPos + length) to target; positions outside the old data
// leave the diff bytes as they are.
void addOldBytes(char *target, qint64 length, const char *old, qint64 oldSize, qint64 oldPos)
{
    // With oldPos -3, length 10 and oldSize 5, begin is 3 and end is 8, so target bytes 3 to 7
    // receive old bytes 0 to 4. Without any overlap, end is not above begin and nothing is added.
    const qint64 begin = std::max<qint64>(0, -oldPos);
    const qint64 end = std::min<qint64>(length, oldSize - oldPos);
    auto *out = reinterpret_cast<unsigned char *>(target);
    const auto *in = reinterpret_cast<const unsigned char *>(old);
    // The sum wraps modulo 256, as the format's byte differences require.
    for (qint64 i = begin; i < end; ++i)
        out[i] = static_cast<unsigned char>(out[i] + in[oldPos + i]);
}

} // namespace

qint32 applyBsDiff(const MemBzBlock *patch, const char *old, qint32 oldSize, qint64 maxNewSize,
                   QByteArray *out, BsDiffRefusal *refusal)
{
    BsDiffRefusal unused;
    BsDiffRefusal &reason = refusal ? *refusal : unused;
    // Results other than PatchCorrupt leave the reason at None.
    reason = BsDiffRefusal::None;
    const auto refuse = [&reason](BsDiffRefusal why) {
        reason = why;
        return KPallexBinPatch::PatchCorrupt;
    };
    if (!patch || !patch->data)
        return KPallexBinPatch::PatchEmpty;
    const qint64 patchSize = patch->remaining;
    if (patchSize < kHeaderSize)
        return refuse(BsDiffRefusal::TooShort);
    const auto *header = reinterpret_cast<const unsigned char *>(patch->data);
    if (std::memcmp(header, "BSDIFF40", 8) != 0)
        return refuse(BsDiffRefusal::BadMagic);
    const qint64 controlLength = readPatchInt(header + 8);
    const qint64 diffLength = readPatchInt(header + 16);
    const qint64 newSize = readPatchInt(header + 24);
    if (newSize < 0 || controlLength < 0 || diffLength < 0)
        return refuse(BsDiffRefusal::NegativeHeaderValue);
    // Both lengths are non-negative 32-bit values by now, so their 64-bit sum cannot wrap.
    if (controlLength + diffLength > patchSize - kHeaderSize)
        return refuse(BsDiffRefusal::BlocksPastEnd);
    if (newSize > maxNewSize)
        return refuse(BsDiffRefusal::NewSizeAboveLimit);

    // The header gives no length for the extra block; it takes what remains. A 132-byte patch with
    // control length 40 and diff length 50 has its diff block at 72 and its extra block at 122, 10
    // bytes long.
    const qint64 diffOffset = kHeaderSize + controlLength;
    const qint64 extraOffset = diffOffset + diffLength;
    MemBzBlock controlBlock{patch->data + kHeaderSize, qint32(patchSize - kHeaderSize)};
    MemBzBlock diffBlock{patch->data + diffOffset, qint32(patchSize - diffOffset)};
    MemBzBlock extraBlock{patch->data + extraOffset, qint32(patchSize - extraOffset)};
    const MemBzReaderPtr control = openReader(&controlBlock);
    const MemBzReaderPtr diff = openReader(&diffBlock);
    const MemBzReaderPtr extra = openReader(&extraBlock);
    if (!control || !diff || !extra)
        return refuse(BsDiffRefusal::ReaderNotOpened);
    // Checked after the header, so a malformed patch is reported as PatchCorrupt even when the old
    // data is empty.
    if (oldSize < 1 || !old)
        return KPallexBinPatch::OldEmpty;

    QByteArray result;
    try {
        // Uninitialized memory is enough: the loop succeeds only once diff and extra bytes have
        // filled the buffer up to newSize.
        result = QByteArray(static_cast<int>(newSize), Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        return KPallexBinPatch::OutOfMemory;
    }
    char *target = result.data();

    // A hostile control stream can move the old position by up to 2^32 per triple; stop long
    // before 64-bit arithmetic could wrap.
    constexpr qint64 kPositionBound = qint64(1) << 62;
    qint64 newPos = 0;
    qint64 oldPos = 0;
    // A new size of 0 skips the loop and applies as an empty result.
    while (newPos < newSize) {
        unsigned char triple[3 * kIntSize];
        for (int i = 0; i < 3; ++i) {
            if (!readExactly(control.get(), reinterpret_cast<char *>(triple) + i * kIntSize,
                             kIntSize))
                return refuse(BsDiffRefusal::ControlUnreadable);
        }
        const qint64 addLength = readPatchInt(triple);
        const qint64 copyLength = readPatchInt(triple + kIntSize);
        const qint64 seek = readPatchInt(triple + 2 * kIntSize);
        if (addLength < 0)
            return refuse(BsDiffRefusal::NegativeAddLength);
        if (copyLength < 0)
            return refuse(BsDiffRefusal::NegativeCopyLength);
        // Must precede the read, which writes straight into the buffer. newPos never exceeds
        // newSize, so the difference is not negative.
        if (addLength > newSize - newPos)
            return refuse(BsDiffRefusal::AddPastNewSize);

        if (!readExactly(diff.get(), target + newPos, addLength))
            return refuse(BsDiffRefusal::DiffUnreadable);
        addOldBytes(target + newPos, addLength, old, oldSize, oldPos);
        newPos += addLength;

        // Compared only after newPos has moved past the added bytes, so both parts of the triple
        // share the remaining space.
        if (copyLength > newSize - newPos)
            return refuse(BsDiffRefusal::CopyPastNewSize);
        if (!readExactly(extra.get(), target + newPos, copyLength))
            return refuse(BsDiffRefusal::ExtraUnreadable);
        newPos += copyLength;
        // Extra bytes consume no old data, so copyLength plays no part here. From position 100, an
        // add of 20 and a seek of -50 lead to 70.
        oldPos += addLength + seek;
        if (oldPos > kPositionBound || oldPos < -kPositionBound)
            return refuse(BsDiffRefusal::OldPositionOutOfRange);
    }
    *out = std::move(result);
    return KPallexBinPatch::Applied;
}

KPallexBsPatch::KPallexBsPatch() : m_maxNewSize(KPallexUtils::maxLimitedSize()) {}

KPallexBsPatch::KPallexBsPatch(qint64 maxNewSize) : m_maxNewSize(maxNewSize) {}

bool KPallexBsPatch::apply(const QByteArray &old, const QByteArray &patch, QByteArray *out,
                           qint32 *result)
{
    qint32 code = Applied;
    // When both inputs are empty, OldEmpty wins.
    if (old.isEmpty()) {
        code = OldEmpty;
    } else if (patch.isEmpty()) {
        code = PatchEmpty;
    } else {
        const MemBzBlock block{patch.constData(), patch.size()};
        QByteArray built;
        code = applyBsDiff(&block, old.constData(), old.size(), m_maxNewSize, &built);
        // Without an output pointer the patch is still applied in full, and only the result code
        // is reported.
        if (code == Applied && out)
            *out = std::move(built);
    }
    if (result)
        *result = code;
    return code == Applied;
}
