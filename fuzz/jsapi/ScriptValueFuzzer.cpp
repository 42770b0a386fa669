// Converts a page's text (and the number it may hold) between every type a script value takes,
// directly and through the JSON object's typed reads, checking that what converts back agrees.
#include "jsapi/KJSONValue.h"
#include <jsvalue/JsVariant.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr VARTYPE kTargets[] = {VT_EMPTY, VT_NULL, VT_I4,      VT_I8,      VT_R8,
                                VT_BOOL,  VT_BSTR, VT_UNKNOWN, VT_DISPATCH};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The input's bytes as UTF-16 units: pairs when the first byte says so, else one unit each, so
// both ASCII number texts and any unit at all are reached.
std::u16string textOf(const uint8_t *data, size_t size)
{
    std::u16string text;
    if (size > 0 && (data[0] & 1)) {
        for (size_t i = 1; i + 1 < size; i += 2)
            text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    } else {
        for (size_t i = 1; i < size; ++i)
            text.push_back(static_cast<char16_t>(data[i]));
    }
    return text;
}

// Every conversion of `source`; a failed one leaves the value as it was.
void convertEverywhere(const JsVariant &source)
{
    for (const VARTYPE target : kTargets) {
        JsVariant value(source);
        const VARTYPE before = value.type();
        const HRESULT status = value.changeType(target);
        if (status != S_OK) {
            check(value.type() == before);
            continue;
        }
        check(value.type() == target);
        if (target == VT_R8)
            check(std::isfinite(value.variant().dblVal));
        // A number read from a text reads back as the same number from its own text.
        if (target == VT_I8) {
            JsVariant text;
            check(text.changeType(VT_BSTR, &value) == S_OK);
            JsVariant again;
            check(again.changeType(VT_I8, &text) == S_OK);
            check(again.variant().llVal == value.variant().llVal);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::u16string text = textOf(data, size);
    JsVariant textValue;
    textValue.setString(text.data(), static_cast<std::uint32_t>(text.size()));
    convertEverywhere(textValue);

    // The number the text holds, as each numeric type, is converted too.
    JsVariant number;
    if (number.changeType(VT_R8, &textValue) == S_OK) {
        convertEverywhere(number);
        JsVariant integer;
        if (integer.changeType(VT_I8, &number) == S_OK)
            convertEverywhere(integer);
    }

    // The typed reads of a JSON object holding the text never fail to answer.
    auto *object = new KJSONValue;
    object->setItem(QStringLiteral("v"), textValue);
    (void)object->getBool(QStringLiteral("v"), true);
    (void)object->getInt(QStringLiteral("v"), 7);
    (void)object->getInt64(QStringLiteral("v"), 7);
    (void)object->getDouble(QStringLiteral("v"), 7.0);
    check(object->getString(QStringLiteral("v"), QString()) ==
          QString::fromUtf16(text.data(), static_cast<int>(text.size())).section(QChar(0), 0, 0));
    IJSONValue *inner = nullptr;
    check(object->getObject(QStringLiteral("v"), &inner) != S_OK && inner == nullptr);
    object->Release();
    return 0;
}
