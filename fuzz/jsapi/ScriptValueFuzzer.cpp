// Converts a page's text (and the number it may hold) between every type a script value takes,
// directly and through the JSON object's typed reads, checking that what converts back agrees
// and that every typed read answers the value its input holds, by a model of its own.
#include "jsapi/KJSONValue.h"
#include <jsvalue/JsVariant.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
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

// What the typed reads of one value answer: the integer it holds (nothing when it holds none or
// one out of range, which reads as 0), its double and whether it is not 0.
struct Expected
{
    std::optional<std::int64_t> integer;
    double number;
    bool isTrue;
};

// A double as an integer, rounded half to even; nothing outside 64 bits or for NaN.
std::optional<std::int64_t> integerOf(double value)
{
    if (std::isnan(value))
        return std::nullopt;
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

bool fits32(std::int64_t value)
{
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

bool sameDouble(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Each typed read of the object's key against what the value holds.
void checkReads(IJSONValue *object, const QString &key, const Expected &expected)
{
    check(object->getInt64(key, 7) == expected.integer.value_or(0));
    const bool in32 = expected.integer && fits32(*expected.integer);
    check(object->getInt(key, 7) == (in32 ? std::int32_t(*expected.integer) : 0));
    check(sameDouble(object->getDouble(key, 7.0), expected.number));
    check(object->getBool(key, !expected.isTrue) == expected.isTrue);
}

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// The integer a text of blanks, an optional sign, decimal digits and blanks holds; nothing for
// any other text. `overflow` tells one beyond 64 bits.
std::optional<std::int64_t> integerText(const std::u16string &text, bool *overflow)
{
    *overflow = false;
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    bool negative = false;
    if (begin < end && (text[begin] == u'+' || text[begin] == u'-'))
        negative = text[begin++] == u'-';
    if (begin == end)
        return std::nullopt;
    // Accumulated negatively, so that the most negative value fits.
    std::int64_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] < u'0' || text[i] > u'9') {
            *overflow = false;
            return std::nullopt;
        }
        const int digit = text[i] - u'0';
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
            *overflow = true;
        else
            value = value * 10 - digit;
    }
    if (*overflow || (!negative && value == std::numeric_limits<std::int64_t>::min())) {
        *overflow = true;
        return std::nullopt;
    }
    return negative ? value : -value;
}

// The typed values an input makes, with what each holds, read through one JSON object.
void checkTypedReads(const uint8_t *data, size_t size, const std::u16string &text,
                     const JsVariant &textValue)
{
    std::uint64_t bits = 0;
    if (size > 0)
        std::memcpy(&bits, data, std::min(size, sizeof bits));
    const std::int64_t integer = static_cast<std::int64_t>(bits);
    double real = 0;
    std::memcpy(&real, &bits, sizeof real);

    auto *object = new KJSONValue;
    object->setInt64(QStringLiteral("i8"), integer);
    checkReads(object, QStringLiteral("i8"), {integer, double(integer), integer != 0});
    const std::int32_t small = static_cast<std::int32_t>(integer);
    object->setInt(QStringLiteral("i4"), small);
    checkReads(object, QStringLiteral("i4"), {small, double(small), small != 0});
    object->setDouble(QStringLiteral("r8"), real);
    checkReads(object, QStringLiteral("r8"), {integerOf(real), real, real != 0});
    const bool flag = bits & 1;
    object->setBool(QStringLiteral("b"), flag);
    checkReads(object, QStringLiteral("b"), {flag ? -1 : 0, flag ? -1.0 : 0.0, flag});
    // The integer's own decimal text, between blanks, reads as the integer.
    const QString decimal = QStringLiteral(" %1\t").arg(integer);
    object->setString(QStringLiteral("n"), decimal);
    checkReads(object, QStringLiteral("n"), {integer, double(integer), integer != 0});

    // A text that holds an integer reads as that integer, as far as the type reaches.
    bool overflow = false;
    const std::optional<std::int64_t> held = integerText(text, &overflow);
    object->setItem(QStringLiteral("t"), textValue);
    if (held) {
        checkReads(object, QStringLiteral("t"), {held, double(*held), *held != 0});
    } else if (overflow) {
        check(object->getInt64(QStringLiteral("t"), 7) == 0);
        check(object->getInt(QStringLiteral("t"), 7) == 0);
        check(object->getBool(QStringLiteral("t"), false));
    }
    object->Release();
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

    checkTypedReads(data, size, text, textValue);
    return 0;
}
