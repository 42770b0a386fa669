// Input: the text of the cloud value "doverozoda/common/vane_switch".
#include "engine/KPallexProjectRegistry.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace KPallexProjectRegistry;
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const ProductProjectMap map = buildProductProjectMap(parseProductSwitch(text));
    // Whatever the switch says, both required projects stand in one of the two lists, and the
    // other client's list is always there.
    if (!coversRequiredProjects(requiredProjectIds(), map) ||
        !map.contains(QStringLiteral("korrery")))
        __builtin_trap();
    return 0;
}
