#pragma once
// BSDIFF40 patches put together from their parts, as bsdiff writes them, for the tests and fuzz
// targets that make patches of their own.
#include <QByteArray>
#include <QtGlobal>

namespace kpallex::test {

// The format's integer: the magnitude in bytes 0 to 7, the sign in the top bit of byte 7.
QByteArray bsdiffInt(qint64 value);

// raw as one bzip2 stream; empty when libbz2 refuses.
QByteArray bzip2(const QByteArray &raw, int blockSize100k = 9);

// The header for the given block lengths and new size, then the blocks as given.
QByteArray bsdiffPatchOfBlocks(qint64 controlLength, qint64 diffLength, qint64 newSize,
                               const QByteArray &blocks);

// The control bytes (triples of bsdiffInt), the diff and the extra bytes, each compressed, after
// a header that matches them.
QByteArray bsdiffPatch(const QByteArray &control, const QByteArray &diff, const QByteArray &extra,
                       qint64 newSize, int blockSize100k = 9);

} // namespace kpallex::test
