// Any bytes as a BSDIFF40 patch against a fixed old document: a result code, never a crash,
// an overflow or a leak.
#include "exchange/KPallexBinPatch.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray old = [] {
        QByteArray bytes;
        for (int i = 0; i < 4096; ++i)
            bytes.append(static_cast<char>((i * 131) ^ (i >> 3)));
        return bytes;
    }();
    KPallexBsPatch patcher(1 << 20);
    QByteArray out;
    qint32 result = -1;
    const bool ok =
        patcher.apply(old, QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)),
                      &out, &result);
    if (ok != (result == KPallexBinPatch::Applied) || out.size() > (1 << 20))
        __builtin_trap();
    return 0;
}
