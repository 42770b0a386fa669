/*
 * Decompresses a bzip2 stream from memory in pieces of the size the caller asks for. Opening sets
 * up the decompressor, reads copy input from the block into a small buffer and run it from there,
 * and closing frees both. The reader keeps the last outcome between calls, which is how it knows
 * that the stream has ended.
 */
#include "KPallexMemBzReader.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <new>

struct MemBzReader
{
    // Borrowed, not owned: the block has to stay alive as long as the reader is read from.
    MemBzBlock *block = nullptr;
    char buffer[BZ_MAX_UNUSED];
    qint32 bufferCount = 0;
    bool writing = false;
    bz_stream stream;
    int lastError = BZ_OK;
    bool initialised = false;
};

MemBzReader *memBzReadOpen(int *bzerror, MemBzBlock *block, int verbosity, int small, void *unused,
                           int nUnused)
{
    *bzerror = BZ_OK;
    if (!block || (small != 0 && small != 1) || verbosity < 0 || verbosity > 4 ||
        (!unused && nUnused != 0) || (unused && (nUnused < 0 || nUnused > BZ_MAX_UNUSED))) {
        *bzerror = BZ_PARAM_ERROR;
        return nullptr;
    }
    auto *handle = new (std::nothrow) MemBzReader;
    if (!handle) {
        *bzerror = BZ_MEM_ERROR;
        return nullptr;
    }
    handle->block = block;
    if (nUnused > 0) {
        std::memcpy(handle->buffer, unused, static_cast<size_t>(nUnused));
        handle->bufferCount = nUnused;
    }
    // Zeroed allocator pointers make libbz2 use malloc and free, so this has to come before the
    // init call.
    std::memset(&handle->stream, 0, sizeof handle->stream);
    const int ret = BZ2_bzDecompressInit(&handle->stream, verbosity, small);
    if (ret != BZ_OK) {
        *bzerror = ret;
        delete handle;
        return nullptr;
    }
    // Bytes handed over in unused are consumed before the first byte of the block.
    handle->stream.next_in = handle->buffer;
    handle->stream.avail_in = static_cast<unsigned>(handle->bufferCount);
    handle->initialised = true;
    return handle;
}

int memBzRead(int *bzerror, MemBzReader *handle, void *buffer, int length)
{
    *bzerror = BZ_OK;
    if (!handle || !buffer || length < 0) {
        *bzerror = BZ_PARAM_ERROR;
        return 0;
    }
    if (handle->writing) {
        *bzerror = BZ_SEQUENCE_ERROR;
        return 0;
    }
    if (length == 0)
        return 0;
    // A finished stream gives nothing more; the decompressor is not driven past its end.
    if (handle->lastError == BZ_STREAM_END) {
        *bzerror = BZ_STREAM_END;
        return 0;
    }

    bz_stream &stream = handle->stream;
    stream.next_out = static_cast<char *>(buffer);
    stream.avail_out = static_cast<unsigned>(length);
    MemBzBlock &block = *handle->block;
    for (;;) {
        // Refills only once the buffer is used up, since a copy would overwrite pending input. A
        // block of 12000 bytes is staged as 5000, 5000 and 2000, so the block can be ahead of what
        // was really decompressed.
        if (stream.avail_in == 0 && block.remaining > 0) {
            const qint32 n = std::min<qint32>(block.remaining, BZ_MAX_UNUSED);
            std::memcpy(handle->buffer, block.data, static_cast<size_t>(n));
            block.data += n;
            block.remaining -= n;
            handle->bufferCount = n;
            stream.next_in = handle->buffer;
            stream.avail_in = static_cast<unsigned>(n);
        }
        const int ret = BZ2_bzDecompress(&stream);
        if (ret != BZ_OK && ret != BZ_STREAM_END) {
            handle->lastError = *bzerror = ret;
            return 0;
        }
        // No input is left, yet the stream has not ended and there is still room for output: it
        // was cut short. With a full output buffer this is no error, because the decompressor may
        // hold more data for the next call.
        if (ret == BZ_OK && block.remaining == 0 && stream.avail_in == 0 && stream.avail_out > 0) {
            handle->lastError = *bzerror = BZ_UNEXPECTED_EOF;
            return 0;
        }
        if (ret == BZ_STREAM_END) {
            handle->lastError = *bzerror = BZ_STREAM_END;
            // With length 100 and 40 bytes of room left, 60 bytes came out.
            return length - static_cast<int>(stream.avail_out);
        }
        if (stream.avail_out == 0) {
            handle->lastError = BZ_OK;
            return length;
        }
    }
}

void memBzReadClose(int *bzerror, MemBzReader *handle)
{
    *bzerror = BZ_OK;
    if (!handle)
        return;
    if (handle->writing) {
        *bzerror = BZ_SEQUENCE_ERROR;
        return;
    }
    // The decompressor's state hangs on the stream inside the handle, so it has to be released
    // before the handle.
    if (handle->initialised)
        BZ2_bzDecompressEnd(&handle->stream);
    delete handle;
}
