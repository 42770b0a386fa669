// Input: the text of the cloud value "doverozoda/common/vane_switch".
#include "engine/KPallexProjectRegistry.h"

#include <QJsonValue>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace KPallexProjectRegistry;
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QJsonObject productSwitch = parseProductSwitch(text);
    const ProductProjectMap map = buildProductProjectMap(productSwitch);
    // Whatever the switch says, both required projects stand in one of the two lists.
    if (!coversRequiredProjects(requiredProjectIds(), map))
        __builtin_trap();
    // The other client's list is there, unless the switch gives it as something other than a
    // list: then nothing is inserted for it, and only the fall-back to the default map brings
    // back its empty list.
    const QString other = QStringLiteral("korrery");
    const bool otherRefused =
        productSwitch.contains(other) && !productSwitch.value(other).isArray();
    const ProductProjectMap defaultMap{{QStringLiteral("kpallex"), requiredProjectIds()},
                                       {other, {}}};
    if (map.contains(other) != (!otherRefused || map == defaultMap))
        __builtin_trap();
    return 0;
}
