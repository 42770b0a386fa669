/*
 * Puts BSDIFF40 patches together in memory: bsdiffPatch compresses the three parts and hands the
 * sizes of the first two to bsdiffPatchOfBlocks, which sets the header before the blocks.
 */
#include "BsDiffWriter.h"

#include <bzlib.h>

namespace kpallex::test {

QByteArray bsdiffInt(qint64 value)
{
    // Negating as unsigned avoids overflow for the lowest qint64. For example, -2 gives magnitude
    // 2, so the bytes are 02, six times 00, then 80.
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(magnitude >> (8 * i));
    if (value < 0)
        bytes[7] = static_cast<char>(bytes[7] | 0x80);
    return bytes;
}

QByteArray bzip2(const QByteArray &raw, int blockSize100k)
{
    // libbz2 asks for 1% more than the input plus 600 bytes, so that incompressible data fits.
    // length goes in as this capacity and comes back as the size used.
    QByteArray out(raw.size() + raw.size() / 100 + 600, Qt::Uninitialized);
    unsigned int length = static_cast<unsigned int>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char *>(raw.constData()),
                                 static_cast<unsigned int>(raw.size()), blockSize100k, 0,
                                 0) != BZ_OK)
        return {};
    out.truncate(static_cast<int>(length));
    return out;
}

QByteArray bsdiffPatchOfBlocks(qint64 controlLength, qint64 diffLength, qint64 newSize,
                               const QByteArray &blocks)
{
    return "BSDIFF40" + bsdiffInt(controlLength) + bsdiffInt(diffLength) + bsdiffInt(newSize) +
           blocks;
}

QByteArray bsdiffPatch(const QByteArray &control, const QByteArray &diff, const QByteArray &extra,
                       qint64 newSize, int blockSize100k)
{
    const QByteArray controlBlock = bzip2(control, blockSize100k);
    const QByteArray diffBlock = bzip2(diff, blockSize100k);
    // The header has no length for the extra block, which runs to the end of the patch.
    return bsdiffPatchOfBlocks(controlBlock.size(), diffBlock.size(), newSize,
                               controlBlock + diffBlock + bzip2(extra, blockSize100k));
}

} // namespace kpallex::test
