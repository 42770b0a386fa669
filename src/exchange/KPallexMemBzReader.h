#pragma once
// bzip2's high-level reader (BZ2_bzReadOpen, BZ2_bzRead, BZ2_bzReadClose) with the FILE replaced
// by a block of memory, so that the three streams of a patch are read where they lie. The
// decompressor itself is libbz2's; the error values are its BZ_* codes.
#include <QtGlobal>

#include <memory>

// The bytes a reader still has to consume. The reader advances the block as it stages input.
struct MemBzBlock
{
    const char *data = nullptr;
    qint32 remaining = 0;
};

struct MemBzReader;

// verbosity 0 to 4, small 0 or 1, up to 5000 bytes of already-read input in unused. Returns
// null with *bzerror set when the arguments are bad or the decompressor cannot start.
MemBzReader *memBzReadOpen(int *bzerror, MemBzBlock *block, int verbosity, int small, void *unused,
                           int nUnused);
// Fills buffer with up to length decompressed bytes. *bzerror is BZ_OK when all length bytes
// came, BZ_STREAM_END when the stream ended (possibly earlier), BZ_UNEXPECTED_EOF when the block
// ran out first, or the decompressor's error for corrupt data (then the result is 0).
int memBzRead(int *bzerror, MemBzReader *handle, void *buffer, int length);
void memBzReadClose(int *bzerror, MemBzReader *handle);

// Closes the reader when it goes out of scope.
struct MemBzReaderCloser
{
    void operator()(MemBzReader *handle) const
    {
        int bzerror = 0;
        memBzReadClose(&bzerror, handle);
    }
};
using MemBzReaderPtr = std::unique_ptr<MemBzReader, MemBzReaderCloser>;
