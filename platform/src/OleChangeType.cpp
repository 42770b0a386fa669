// VariantChangeType with flags 0 for the types script values use. Text is read and written in
// the C locale whatever the process's locale, so a page sees the same numbers everywhere.
#include "platform/OleAuto.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <locale.h>

namespace {

bool isBlank(OLECHAR c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// The text between surrounding blanks, as ASCII; false when it holds anything else.
bool trimmedAscii(BSTR text, std::string *out)
{
    std::uint32_t begin = 0;
    std::uint32_t end = SysStringLen(text);
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    out->clear();
    out->reserve(end - begin);
    for (std::uint32_t i = begin; i < end; ++i) {
        if (text[i] > 0x7F)
            return false;
        out->push_back(static_cast<char>(text[i]));
    }
    return true;
}

// What parseNumber() found: the trimmed text and whether it is a plain integer. textToInteger()
// reads a plain integer digit by digit, as a double would lose digits beyond 2^53.
struct ParsedNumber
{
    bool integral = false; // digits only, after an optional sign
    std::string text;
};

// A decimal number: [sign] digits [. digits] [e [sign] digits], with at least one mantissa digit.
bool parseNumber(BSTR source, ParsedNumber *number)
{
    if (!trimmedAscii(source, &number->text))
        return false;
    const std::string &s = number->text;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    // "12" and "-12" are integral; "12." and "1e3" are not, as something follows their first run
    // of digits.
    number->integral = digits > 0 && i == s.size();
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    // Digits on either side of the point count, so ".5" and "5." pass while "", "+" and "." stop
    // here.
    if (!digits)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++exponentDigits;
        if (!exponentDigits)
            return false;
    }
    // Anything left over, as in "1 2" or "0x10", makes the text no number.
    return i == s.size();
}

HRESULT textToDouble(BSTR source, double *out)
{
    // The syntax is checked first because strtod_l alone would also take "inf", "nan" and
    // hexadecimal, and would ignore trailing text.
    ParsedNumber number;
    if (!parseNumber(source, &number))
        return DISP_E_TYPEMISMATCH;
    // strtod_l tells overflow (an infinite result) from underflow (a tiny one, kept), which
    // from_chars does not.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    *out = strtod_l(number.text.c_str(), nullptr, cLocale);
    // "1e400" becomes infinite and overflows; "1e-400" becomes 0 and succeeds.
    return std::isfinite(*out) ? S_OK : DISP_E_OVERFLOW;
}

double roundHalfToEven(double value)
{
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction > 0.5)
        return floor + 1;
    if (fraction < 0.5)
        return floor;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// Rounds first, then checks the range, and converts last, because casting a double that does not
// fit is undefined. min must be the negative of a power of two, with max one below that power. For
// 64 bits max itself becomes 2^63 as a double, so the comparison with -min is what rejects 2^63.
// For 32 bits 2147483647.4 gives 2147483647, while 2147483647.5 rounds to 2147483648 and
// overflows.
HRESULT doubleToInteger(double value, std::int64_t min, std::int64_t max, std::int64_t *out)
{
    // NaN compares false with every bound and would slip through the range check below.
    if (std::isnan(value))
        return DISP_E_OVERFLOW;
    const double rounded = roundHalfToEven(value);
    // 2^63 is exact as a double; every integer-valued double below it converts exactly.
    if (rounded < static_cast<double>(min) || rounded >= -static_cast<double>(min) ||
        rounded > static_cast<double>(max))
        return DISP_E_OVERFLOW;
    *out = static_cast<std::int64_t>(rounded);
    if (*out < min || *out > max)
        return DISP_E_OVERFLOW;
    return S_OK;
}

// Plain integers are parsed exactly: "9007199254740993" (2^53 + 1) keeps its last digit. Other
// forms go through a double and are rounded: "2.5" gives 2, "1e3" gives 1000.
HRESULT textToInteger(BSTR source, std::int64_t min, std::int64_t max, std::int64_t *out)
{
    ParsedNumber number;
    if (!parseNumber(source, &number))
        return DISP_E_TYPEMISMATCH;
    if (!number.integral) {
        double value = 0;
        const HRESULT status = textToDouble(source, &value);
        return status == S_OK ? doubleToInteger(value, min, max, out) : status;
    }
    const char *begin = number.text.data();
    // from_chars accepts a minus sign but no plus.
    if (*begin == '+')
        ++begin;
    const auto parsed = std::from_chars(begin, number.text.data() + number.text.size(), *out);
    // The syntax is already known to be good, so an error here means the number does not fit 64
    // bits.
    if (parsed.ec != std::errc() || *out < min || *out > max)
        return DISP_E_OVERFLOW;
    return S_OK;
}

// Only the text is folded, so word must be in lower case. The folding covers A to Z and does not
// depend on the locale.
bool equalsIgnoringCase(const std::string &text, const char *word)
{
    const std::size_t length = std::strlen(word);
    if (text.size() != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// Tries the two words first, then a number: " TRUE " and "0.5" are true, "0.0" is false and "yes"
// is a type mismatch. Text with non-ASCII characters falls through to textToDouble(), which
// reports the mismatch.
HRESULT textToBool(BSTR source, bool *out)
{
    std::string text;
    if (trimmedAscii(source, &text)) {
        if (equalsIgnoringCase(text, "true")) {
            *out = true;
            return S_OK;
        }
        if (equalsIgnoringCase(text, "false")) {
            *out = false;
            return S_OK;
        }
    }
    double value = 0;
    const HRESULT status = textToDouble(source, &value);
    if (status == DISP_E_OVERFLOW) {
        // A number too large for a double is still not 0.
        *out = true;
        return S_OK;
    }
    if (status != S_OK)
        return status;
    *out = value != 0;
    return S_OK;
}

// Widens each byte to one UTF-16 unit, which is right for ASCII alone. The caller owns the string;
// null means that the allocation failed.
BSTR asciiToBstr(const char *text, std::size_t length)
{
    std::u16string wide(text, text + length);
    return SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
}

HRESULT integerToText(std::int64_t value, BSTR *out)
{
    // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no terminating
    // zero, so the length comes from the pointer it returns.
    char buffer[24];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    *out = asciiToBstr(buffer, std::size_t(written.ptr - buffer));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Up to 15 significant digits; exponent form ("1E+21", "1E-05") where %G would use it.
HRESULT doubleToText(double value, BSTR *out)
{
    if (!std::isfinite(value))
        return DISP_E_OVERFLOW;
    value += 0.0; // -0 reads as 0
    char buffer[40];
    // With 15 digits 0.1 + 0.2 reads "0.3". 1e14 is still written out in full, and from 1e15 on
    // the exponent form is used.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, written.ptr);
    const std::size_t e = text.find('e');
    if (e != std::string::npos) {
        text[e] = 'E';
        // Two exponent digits at least, as the C library writes them.
        const std::size_t digits = text.size() - e - 2;
        if (digits < 2)
            text.insert(e + 2, 2 - digits, '0');
    }
    *out = asciiToBstr(text.data(), text.size());
    return *out ? S_OK : E_OUTOFMEMORY;
}

// On failure *out may hold a value outside the range, so callers must go by the status. A 32-bit
// source needs no check, as it fits both ranges that convert() passes.
HRESULT toInteger(const VARIANT &source, std::int64_t min, std::int64_t max, std::int64_t *out)
{
    switch (source.vt) {
    case VT_EMPTY:
        *out = 0;
        return S_OK;
    case VT_I4:
        *out = source.lVal;
        return S_OK;
    case VT_I8:
        *out = source.llVal;
        return *out < min || *out > max ? DISP_E_OVERFLOW : S_OK;
    case VT_R8:
        return doubleToInteger(source.dblVal, min, max, out);
    case VT_BOOL:
        *out = source.boolVal ? -1 : 0;
        return S_OK;
    case VT_BSTR:
        return textToInteger(source.bstrVal, min, max, out);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT toDouble(const VARIANT &source, double *out)
{
    switch (source.vt) {
    case VT_EMPTY:
        *out = 0;
        return S_OK;
    case VT_I4:
        *out = source.lVal;
        return S_OK;
    // Beyond 2^53 the nearest double is taken, so the last digits can change.
    case VT_I8:
        *out = static_cast<double>(source.llVal);
        return S_OK;
    case VT_R8:
        *out = source.dblVal;
        return S_OK;
    case VT_BOOL:
        *out = source.boolVal ? -1 : 0;
        return S_OK;
    case VT_BSTR:
        return textToDouble(source.bstrVal, out);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT toBool(const VARIANT &source, bool *out)
{
    switch (source.vt) {
    case VT_EMPTY:
        *out = false;
        return S_OK;
    case VT_I4:
        *out = source.lVal != 0;
        return S_OK;
    case VT_I8:
        *out = source.llVal != 0;
        return S_OK;
    // NaN differs from 0 and so counts as true.
    case VT_R8:
        *out = source.dblVal != 0;
        return S_OK;
    case VT_BOOL:
        *out = source.boolVal != 0;
        return S_OK;
    case VT_BSTR:
        return textToBool(source.bstrVal, out);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Hands the caller a new string. Text sources do not come here, as convert() copies a source that
// already has the wanted type.
HRESULT toText(const VARIANT &source, BSTR *out)
{
    switch (source.vt) {
    case VT_EMPTY:
        *out = SysAllocStringLen(u"", 0);
        return *out ? S_OK : E_OUTOFMEMORY;
    case VT_I4:
        return integerToText(source.lVal, out);
    case VT_I8:
        return integerToText(source.llVal, out);
    case VT_R8:
        return doubleToText(source.dblVal, out);
    case VT_BOOL:
        return integerToText(source.boolVal ? -1 : 0, out);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Fills out while its type is still VT_EMPTY and sets the type last, so a failed conversion never
// leaves a half-made value under its new type.
HRESULT convert(const VARIANT &source, VARTYPE type, VARIANT *out)
{
    VariantInit(out);
    if (source.vt == type)
        return VariantCopy(out, &source);
    HRESULT status = DISP_E_TYPEMISMATCH;
    switch (type) {
    case VT_I4: {
        std::int64_t value = 0;
        status = toInteger(source, std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max(), &value);
        out->lVal = static_cast<std::int32_t>(value);
        break;
    }
    case VT_I8:
        status = toInteger(source, std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max(), &out->llVal);
        break;
    case VT_R8:
        status = toDouble(source, &out->dblVal);
        break;
    case VT_BOOL: {
        bool value = false;
        status = toBool(source, &value);
        out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    }
    case VT_BSTR:
        status = toText(source, &out->bstrVal);
        break;
    // An empty source becomes a null pointer. An object pointer is shared, not copied: IDispatch
    // derives from IUnknown, so the same pointer serves, and out takes a reference of its own.
    case VT_UNKNOWN:
        if (source.vt == VT_EMPTY) {
            out->punkVal = nullptr;
            status = S_OK;
        } else if (source.vt == VT_DISPATCH) {
            out->punkVal = source.punkVal;
            if (out->punkVal)
                out->punkVal->AddRef();
            status = S_OK;
        }
        break;
    default:
        break;
    }
    if (status != S_OK) {
        // Resetting is enough: on the failing paths out owns neither a string nor a reference yet.
        VariantInit(out);
        return status;
    }
    out->vt = type;
    return S_OK;
}

} // namespace

// Converts into a local variant before touching dest. A failed conversion therefore leaves dest as
// it was, and dest may be the same variant as source.
HRESULT VariantChangeType(VARIANT *dest, const VARIANT *source, std::uint16_t flags, VARTYPE type)
{
    if (!dest || !source || flags != 0)
        return E_INVALIDARG;
    // A reference to a variant converts what it refers to.
    const VARIANT *from = source;
    // One level is followed; a reference found behind it goes to convert() as it is.
    if (from->vt == (VT_BYREF | VT_VARIANT)) {
        if (!from->pvarVal)
            return E_INVALIDARG;
        from = from->pvarVal;
    }
    VARIANT converted;
    const HRESULT status = convert(*from, type, &converted);
    if (status != S_OK)
        return status;
    // Frees the old value of dest before the new one replaces it. If that fails, the converted
    // value is released here, as nobody else owns it. Otherwise the plain assignment below moves
    // ownership to dest, so converted must not be cleared afterwards.
    const HRESULT cleared = VariantClear(dest);
    if (cleared != S_OK) {
        VariantClear(&converted);
        return cleared;
    }
    *dest = converted;
    return S_OK;
}
