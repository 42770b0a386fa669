#pragma once
// The values that must survive the settings file unchanged, shared by the tests and the helper
// process so that both sides of a cross-process check hold the same table.
#include <platform/Registry.h>

#include <string>
#include <vector>

namespace kpallex::test {

// The product's common key, where the tests of one process and of several read and write.
inline const char *const kCommonKey = "Software\\Halvern\\Vivura\\6.0\\Common";
inline const char *const kRegistryCasesKey = "Software\\Halvern\\Vivura\\6.0\\Common\\cases";

struct RegistryCase
{
    const char *name;
    kplatform::RegistryValue value;
};

inline std::vector<RegistryCase> registryCases()
{
    using kplatform::RegistryValue;
    return {
        {"text", RegistryValue::fromText(u"C:\\Program Files\\Vivura")},
        {"emptyText", RegistryValue::fromText(u"")},
        {"unicodeText", RegistryValue::fromText(u"h\u00e9llo \u20ac \u4e2d\u6587 \U0001F600")},
        {"textWithIniSyntax", RegistryValue::fromText(u"a, b; c = d \"q\" [s] #x")},
        {"textLikeQtMarkup", RegistryValue::fromText(u"@ByteArray(x) @Invalid()")},
        {"textWithControls", RegistryValue::fromText(u"line1\nline2\ttab\r")},
        {"textWithNul", RegistryValue::fromText(std::u16string(u"a\0b", 3))},
        {"textOfDigits", RegistryValue::fromText(u"28")},
        {"textStartingLikeDword", RegistryValue::fromText(u"dword:1c")},
        {"dword", RegistryValue::fromDword(28)},
        {"dwordZero", RegistryValue::fromDword(0)},
        {"dwordMax", RegistryValue::fromDword(0xffffffffu)},
        {"expandText", RegistryValue::fromExpandText(u"%ProgramFiles%\\Vivura \u20ac")},
        {"emptyExpandText", RegistryValue::fromExpandText(u"")},
        {"textStartingLikeExpandText", RegistryValue::fromText(u"hex(2):zz")},
        {"bytes", RegistryValue::fromBytes({0x00, 0x01, 0x7f, 0x80, 0xff, '(', ')', '\\', '\n'})},
        {"emptyBytes", RegistryValue::fromBytes({})},
        {"utf16Bytes",
         RegistryValue::fromBytes(RegistryValue::fromText(u"2026-1-5|d|a").rawData())},
        {"list", RegistryValue::fromTexts({u"a", u"b"})},
        {"listWithEmptyElement", RegistryValue::fromTexts({u"a", u"", u"c"})},
        {"listOfEmptyElements", RegistryValue::fromTexts({u"", u""})},
        {"emptyList", RegistryValue::fromTexts({})},
        {"singleElementList", RegistryValue::fromTexts({u"only"})},
        {"singleEmptyElementList", RegistryValue::fromTexts({u""})},
        {"listWithSeparators", RegistryValue::fromTexts({u"a,b", u" c ", u"\u20ac"})},
    };
}

} // namespace kpallex::test
