// Input: one byte choosing the coding and the chunk size, then the body as it arrives.
#include "ContentDecoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const QByteArray codings[] = {"gzip", "deflate", "identity", "x-gzip"};
    const QByteArray coding = codings[data[0] % 4];
    const size_t chunk = 1 + (data[0] >> 2);
    ContentDecoder decoder(ContentDecoder::fromHeader(coding));
    QByteArray output;
    for (size_t at = 1; at < size; at += chunk) {
        const size_t length = at + chunk <= size ? chunk : size - at;
        if (!decoder.decode(QByteArray(reinterpret_cast<const char *>(data + at), int(length)),
                            &output))
            break;
    }
    decoder.isComplete();
    return 0;
}
