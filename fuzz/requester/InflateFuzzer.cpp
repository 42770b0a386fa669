// Downloaded bodies reach the inflater straight from the network: any bytes must give true or
// false, never more output than the bound.
#include "exchange/KPallexResponseDataHandler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte picks a small bound so that the limit is reached often.
    const qint64 bound = size ? (static_cast<qint64>(data[0]) + 1) * 64 : 64;
    const QByteArray in =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    QByteArray out;
    bool overLimit = false;
    if (inflateData(in, &out, bound, &overLimit) && out.size() > bound)
        std::abort();
    if (overLimit && out.size() > bound + 16384)
        std::abort();
    return 0;
}
