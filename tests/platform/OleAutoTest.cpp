/*
 * Tests the automation types of platform/OleAuto.h: conversion, copying and clearing of variants,
 * length-prefixed strings, safe arrays and GUID comparison. Small builders make the variants that
 * serve as input and as expected result, and two helpers compare and print them. Ownership runs
 * through all cases: a plain VARIANT frees nothing by itself, Value clears its content at the end
 * of the scope, and CountedObject turns each reference taken or given back into a number to check.
 */
#include <platform/OleAuto.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// An object that counts its references and never deletes itself.
class CountedObject : public IUnknown
{
public:
    // Clears the result before failing, as COM asks. Since every interface is refused, a
    // conversion that succeeds with this object cannot have gone through here.
    HRESULT QueryInterface(REFIID, void **object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++count; }
    std::uint32_t Release() override { return --count; }
    // Starts at 1 for the test's own reference, so a count back at 1 means that the calls in
    // between were balanced.
    std::uint32_t count = 1;
};

// A variant that frees what it holds when the case ends.
struct Value
{
    // The destructor's VariantClear acts on the type tag, so the tag has to be valid from the
    // start.
    Value() { VariantInit(&v); }
    ~Value() { VariantClear(&v); }
    // A copy would free the same string or release the same object twice. Assigning to v directly
    // is still possible: it hands over ownership and does not free what v held before.
    Value(const Value &) = delete;
    VARIANT v;
};

VARIANT empty()
{
    VARIANT v;
    VariantInit(&v);
    return v;
}

// Sets the tag alone. That is enough for VT_NULL and for types refused by their tag; a type with a
// payload needs its field filled in next.
VARIANT ofType(VARTYPE type)
{
    VARIANT v = empty();
    v.vt = type;
    return v;
}

VARIANT i4(std::int32_t value)
{
    VARIANT v = ofType(VT_I4);
    v.lVal = value;
    return v;
}

VARIANT i8(std::int64_t value)
{
    VARIANT v = ofType(VT_I8);
    v.llVal = value;
    return v;
}

VARIANT r8(double value)
{
    VARIANT v = ofType(VT_R8);
    v.dblVal = value;
    return v;
}

// VARIANT_TRUE is -1, not 1, which is why true becomes -1 in the number and text rows of the
// conversion table.
VARIANT boolean(bool value)
{
    VARIANT v = ofType(VT_BOOL);
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// The text is owned by the table row, which frees it.
VARIANT text(const std::u16string &value)
{
    VARIANT v = ofType(VT_BSTR);
    v.bstrVal = SysAllocStringLen(value.data(), static_cast<std::uint32_t>(value.size()));
    return v;
}

// Borrows the pointer without AddRef. If the result goes into a Value, which releases it, the
// caller has to add that reference first.
VARIANT object(VARTYPE type, IUnknown *object)
{
    VARIANT v = ofType(type);
    v.punkVal = object;
    return v;
}

std::string describe(const VARIANT &v)
{
    switch (v.vt) {
    case VT_I4:
        return "I4 " + std::to_string(v.lVal);
    case VT_I8:
        return "I8 " + std::to_string(v.llVal);
    case VT_R8:
        return "R8 " + std::to_string(v.dblVal);
    case VT_BOOL:
        return "BOOL " + std::to_string(v.boolVal);
    case VT_BSTR: {
        std::string out = "BSTR \"";
        // Each UTF-16 unit is cut to its low byte, which is good enough for a trace but misleading
        // outside ASCII: U+0661 prints as "a", from 0x61.
        for (std::uint32_t i = 0; i < SysStringLen(v.bstrVal); ++i)
            out += static_cast<char>(v.bstrVal[i]);
        return out + "\"";
    }
    default:
        return "type " + std::to_string(v.vt);
    }
}

// The tags must match first, so a 32-bit 7 and a 64-bit 7 are different. Doubles are compared
// exactly, which means that NaN equals nothing and -0.0 equals 0.
bool sameValue(const VARIANT &a, const VARIANT &b)
{
    if (a.vt != b.vt)
        return false;
    switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return true;
    case VT_I4:
        return a.lVal == b.lVal;
    case VT_I8:
        return a.llVal == b.llVal;
    case VT_R8:
        return a.dblVal == b.dblVal;
    case VT_BOOL:
        return a.boolVal == b.boolVal;
    case VT_BSTR:
        // Compares lengths before bytes, so the second string is never read past its end, and a
        // nul inside the text counts like any other character. The factor 2 is the size of a
        // UTF-16 unit.
        return SysStringLen(a.bstrVal) == SysStringLen(b.bstrVal) &&
               std::memcmp(a.bstrVal, b.bstrVal, SysStringLen(a.bstrVal) * 2) == 0;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return a.punkVal == b.punkVal;
    default:
        // A type not listed above is never equal, not even to itself, so a new type in the table
        // needs a case here.
        return false;
    }
}

// Has no destructor, so the strings in a row live until the loop over the table frees them. For
// failing rows the expected value is {}, whose zero tag is VT_EMPTY.
struct ChangeTypeRow
{
    VARIANT from;
    VARTYPE to;
    HRESULT status;
    VARIANT expected; // checked when the status is S_OK
};

} // namespace

// Runs the table first and then converts an object on its own. In the text rows a double keeps at
// most 15 significant digits: 1.0 / 3 gives 0.333333333333333, and 123456789012345678 gives
// 1.23456789012346E+17.
TEST(OleAuto, VariantChangeTypeFollowsTheConversionTable)
{
    CountedObject unknown;
    CountedObject dispatch;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The two failures differ: a mismatch means that the source has no reading in the target type,
    // as "abc" for a number, while an overflow means that it has one that does not fit, as
    // "3000000000" for 32 bits. A boolean needs no range, so "1e999" is simply true.
    const HRESULT mismatch = DISP_E_TYPEMISMATCH;
    const HRESULT overflow = DISP_E_OVERFLOW;
    // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4, and the text "1.5" gives 2.
    // The 64-bit limits are exact: 2^63 overflows while -2^63 still fits. The text
    // "9223372036854775807" must come out unchanged, so it cannot pass through a double, which
    // would round it up to 2^63.
    std::vector<ChangeTypeRow> rows = {
        // To a 32-bit integer.
        {empty(), VT_I4, S_OK, i4(0)},
        {ofType(VT_NULL), VT_I4, mismatch, {}},
        {i4(7), VT_I4, S_OK, i4(7)},
        {i8(-2147483648LL), VT_I4, S_OK, i4(std::numeric_limits<std::int32_t>::min())},
        {i8(2147483648LL), VT_I4, overflow, {}},
        {r8(2.5), VT_I4, S_OK, i4(2)},
        {r8(3.5), VT_I4, S_OK, i4(4)},
        {r8(-2.5), VT_I4, S_OK, i4(-2)},
        {r8(2.6), VT_I4, S_OK, i4(3)},
        {r8(1e10), VT_I4, overflow, {}},
        {r8(nan), VT_I4, overflow, {}},
        {boolean(true), VT_I4, S_OK, i4(-1)},
        {boolean(false), VT_I4, S_OK, i4(0)},
        {text(u"12"), VT_I4, S_OK, i4(12)},
        {text(u" \t-7 \n"), VT_I4, S_OK, i4(-7)},
        {text(u"+8"), VT_I4, S_OK, i4(8)},
        {text(u"2.5"), VT_I4, S_OK, i4(2)},
        {text(u"1e3"), VT_I4, S_OK, i4(1000)},
        {text(u"3000000000"), VT_I4, overflow, {}},
        {text(u"abc"), VT_I4, mismatch, {}},
        {text(u"12abc"), VT_I4, mismatch, {}},
        {text(u"1 2"), VT_I4, mismatch, {}},
        {text(u""), VT_I4, mismatch, {}},
        {text(u"0x10"), VT_I4, mismatch, {}},
        {text(u"."), VT_I4, mismatch, {}},
        {text(u"1e"), VT_I4, mismatch, {}},
        {text(u"\u0661"), VT_I4, mismatch, {}},
        {object(VT_UNKNOWN, &unknown), VT_I4, mismatch, {}},
        {object(VT_DISPATCH, &dispatch), VT_I4, mismatch, {}},
        // To a 64-bit integer.
        {empty(), VT_I8, S_OK, i8(0)},
        {ofType(VT_NULL), VT_I8, mismatch, {}},
        {i4(-3), VT_I8, S_OK, i8(-3)},
        {r8(9007199254740992.0), VT_I8, S_OK, i8(9007199254740992LL)},
        {r8(9223372036854775808.0), VT_I8, overflow, {}},
        {r8(-9223372036854775808.0), VT_I8, S_OK, i8(std::numeric_limits<std::int64_t>::min())},
        {boolean(true), VT_I8, S_OK, i8(-1)},
        {text(u"9223372036854775807"), VT_I8, S_OK, i8(std::numeric_limits<std::int64_t>::max())},
        {text(u"-9223372036854775808"), VT_I8, S_OK, i8(std::numeric_limits<std::int64_t>::min())},
        {text(u"9223372036854775808"), VT_I8, overflow, {}},
        {text(u"0.5"), VT_I8, S_OK, i8(0)},
        {text(u"1.5"), VT_I8, S_OK, i8(2)},
        {object(VT_UNKNOWN, &unknown), VT_I8, mismatch, {}},
        // To a double.
        {empty(), VT_R8, S_OK, r8(0)},
        {ofType(VT_NULL), VT_R8, mismatch, {}},
        {i4(3), VT_R8, S_OK, r8(3)},
        {i8(-5), VT_R8, S_OK, r8(-5)},
        {r8(0.25), VT_R8, S_OK, r8(0.25)},
        {boolean(true), VT_R8, S_OK, r8(-1)},
        {text(u" 1.5 "), VT_R8, S_OK, r8(1.5)},
        {text(u"-2e-3"), VT_R8, S_OK, r8(-0.002)},
        {text(u"1e-400"), VT_R8, S_OK, r8(0)},
        {text(u"1e999"), VT_R8, overflow, {}},
        {text(u"abc"), VT_R8, mismatch, {}},
        {text(u"inf"), VT_R8, mismatch, {}},
        {object(VT_DISPATCH, &dispatch), VT_R8, mismatch, {}},
        // To a boolean.
        {empty(), VT_BOOL, S_OK, boolean(false)},
        {ofType(VT_NULL), VT_BOOL, mismatch, {}},
        {i4(0), VT_BOOL, S_OK, boolean(false)},
        {i4(2), VT_BOOL, S_OK, boolean(true)},
        {i8(0), VT_BOOL, S_OK, boolean(false)},
        {r8(0.5), VT_BOOL, S_OK, boolean(true)},
        {r8(0), VT_BOOL, S_OK, boolean(false)},
        {boolean(true), VT_BOOL, S_OK, boolean(true)},
        {text(u"TRUE"), VT_BOOL, S_OK, boolean(true)},
        {text(u" False "), VT_BOOL, S_OK, boolean(false)},
        {text(u"0"), VT_BOOL, S_OK, boolean(false)},
        {text(u"-2.5"), VT_BOOL, S_OK, boolean(true)},
        {text(u"1e999"), VT_BOOL, S_OK, boolean(true)},
        {text(u"abc"), VT_BOOL, mismatch, {}},
        {text(u""), VT_BOOL, mismatch, {}},
        {text(u"yes"), VT_BOOL, mismatch, {}},
        {object(VT_UNKNOWN, &unknown), VT_BOOL, mismatch, {}},
        // To text.
        {empty(), VT_BSTR, S_OK, text(u"")},
        {ofType(VT_NULL), VT_BSTR, mismatch, {}},
        {i4(-42), VT_BSTR, S_OK, text(u"-42")},
        {i8(std::numeric_limits<std::int64_t>::max()), VT_BSTR, S_OK, text(u"9223372036854775807")},
        {r8(0.1), VT_BSTR, S_OK, text(u"0.1")},
        {r8(2.5), VT_BSTR, S_OK, text(u"2.5")},
        {r8(5), VT_BSTR, S_OK, text(u"5")},
        {r8(1.0 / 3), VT_BSTR, S_OK, text(u"0.333333333333333")},
        {r8(123456789012345678.0), VT_BSTR, S_OK, text(u"1.23456789012346E+17")},
        {r8(1e21), VT_BSTR, S_OK, text(u"1E+21")},
        {r8(1e-5), VT_BSTR, S_OK, text(u"1E-05")},
        {r8(-0.0), VT_BSTR, S_OK, text(u"0")},
        {r8(nan), VT_BSTR, overflow, {}},
        {boolean(true), VT_BSTR, S_OK, text(u"-1")},
        {boolean(false), VT_BSTR, S_OK, text(u"0")},
        {text(u"x"), VT_BSTR, S_OK, text(u"x")},
        {object(VT_UNKNOWN, &unknown), VT_BSTR, mismatch, {}},
        // To an object.
        {empty(), VT_UNKNOWN, S_OK, object(VT_UNKNOWN, nullptr)},
        {ofType(VT_NULL), VT_UNKNOWN, mismatch, {}},
        {i4(1), VT_UNKNOWN, mismatch, {}},
        {i8(1), VT_UNKNOWN, mismatch, {}},
        {r8(1), VT_UNKNOWN, mismatch, {}},
        {boolean(true), VT_UNKNOWN, mismatch, {}},
        {text(u"{}"), VT_UNKNOWN, mismatch, {}},
        // Cells outside the table.
        {i4(1), VT_ERROR, mismatch, {}},
        {i4(1), VT_DISPATCH, mismatch, {}},
        {ofType(VT_ERROR), VT_I4, mismatch, {}},
        {i4(1), 0x8001, mismatch, {}},
        {ofType(0x8001), VT_BSTR, mismatch, {}},
    };
    for (ChangeTypeRow &row : rows) {
        SCOPED_TRACE(describe(row.from) + " to type " + std::to_string(row.to));
        // New for each row, so a result is freed before the next row starts, and the check for
        // VT_EMPTY after a failure does not see an older value.
        Value out;
        EXPECT_EQ(VariantChangeType(&out.v, &row.from, 0, row.to), row.status);
        if (row.status == S_OK)
            EXPECT_TRUE(sameValue(out.v, row.expected)) << describe(out.v);
        else
            EXPECT_EQ(out.v.vt, VT_EMPTY);
        // Only now may the source go, since the conversion and the trace both read it. Object rows
        // are skipped because they only borrow their pointer.
        if (row.from.vt == VT_BSTR)
            SysFreeString(row.from.bstrVal);
        if (row.expected.vt == VT_BSTR)
            SysFreeString(row.expected.bstrVal);
    }
    // Objects convert to themselves with a reference of their own, which the outs gave back.
    EXPECT_EQ(unknown.count, 1u);
    // Declared after dispatch and so destroyed before it, which lets the final release reach a
    // live object.
    Value same;
    VARIANT source = object(VT_DISPATCH, &dispatch);
    ASSERT_EQ(VariantChangeType(&same.v, &source, 0, VT_UNKNOWN), S_OK);
    // Only the tag changes from dispatch to unknown; the pointer stays the same. The count of 2 is
    // the test's own reference plus the one now held by the result.
    EXPECT_EQ(same.v.vt, VT_UNKNOWN);
    EXPECT_EQ(same.v.punkVal, &dispatch);
    EXPECT_EQ(dispatch.count, 2u);
}

// Passes the same variant as source and target, so the old string has to be read before it is
// freed, and may be freed only once the conversion has succeeded.
TEST(OleAuto, VariantChangeTypeInPlaceReplacesTheValueOnlyWhenItSucceeds)
{
    Value value;
    value.v = text(u"41");
    ASSERT_EQ(VariantChangeType(&value.v, &value.v, 0, VT_I4), S_OK);
    EXPECT_EQ(value.v.vt, VT_I4);
    EXPECT_EQ(value.v.lVal, 41);

    // A second view of the string that value owns, kept to compare the pointer afterwards. It must
    // not be freed here.
    VARIANT word = text(u"abc");
    value.v = word;
    EXPECT_EQ(VariantChangeType(&value.v, &value.v, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(value.v.vt, VT_BSTR);
    EXPECT_EQ(value.v.bstrVal, word.bstrVal);

    // A reference to a variant converts what it refers to and leaves it alone.
    Value referenced;
    referenced.v = i4(5);
    // Holds only the address of the other variant, so it needs no clearing, but the variant it
    // points to has to outlive it.
    VARIANT reference = ofType(VT_BYREF | VT_VARIANT);
    reference.pvarVal = &referenced.v;
    Value out;
    ASSERT_EQ(VariantChangeType(&out.v, &reference, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(out.v.bstrVal), u"5");
    EXPECT_EQ(referenced.v.vt, VT_I4);

    // The same conversion succeeded with 0 as its third argument, so the 1 alone causes the
    // refusal.
    EXPECT_EQ(VariantChangeType(&out.v, &reference, 1, VT_BSTR), E_INVALIDARG);
}

TEST(OleAuto, BstrKeepsItsByteLengthBeforeTheTextAndANulAfterIt)
{
    // The nul in the middle shows that the length comes from the stored count and not from a
    // search for the end.
    const char16_t withNul[] = {u'a', 0, u'b'};
    BSTR s = SysAllocStringLen(withNul, 3);
    ASSERT_NE(s, nullptr);
    std::uint32_t bytes;
    // Reads the length word just before the text; memcpy avoids reading it through a pointer of
    // another type. It counts bytes: 3 units of 2 bytes are 6, without the closing nul.
    std::memcpy(&bytes, reinterpret_cast<const char *>(s) - 4, 4);
    EXPECT_EQ(bytes, 6u);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], u'b');
    EXPECT_EQ(s[3], 0);
    SysFreeString(s);

    // With no source text the length still counts, and the new string starts out zeroed.
    BSTR blank = SysAllocStringLen(nullptr, 2);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank[0], 0);
    EXPECT_EQ(SysStringLen(blank), 2u);
    SysFreeString(blank);

    BSTR word = SysAllocString(u"word");
    EXPECT_EQ(SysStringLen(word), 4u);
    SysFreeString(word);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    // A length whose byte count does not fit the length word is refused, not wrapped.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    // Both byte counts need 33 bits. 0x80000000 units are 0x100000000 bytes, which would wrap to
    // 0, and 0xFFFFFFFF units would wrap to 0xFFFFFFFE.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(OleAuto, VariantCopyDuplicatesStringsAndArraysAndReferencesObjects)
{
    CountedObject counted;
    Value source;
    source.v = text(u"abc");
    Value copy;
    ASSERT_EQ(VariantCopy(&copy.v, &source.v), S_OK);
    EXPECT_NE(copy.v.bstrVal, source.v.bstrVal);
    EXPECT_TRUE(sameValue(copy.v, source.v));

    Value unknown;
    unknown.v = object(VT_UNKNOWN, &counted);
    // object() took no reference, but the Value will release one, so it is added here. The count
    // then runs 2, 3 after the copy, 2 when the copy is cleared and 1 when the source is.
    counted.AddRef();
    ASSERT_EQ(VariantCopy(&copy.v, &unknown.v), S_OK); // frees the copied text first
    EXPECT_EQ(counted.count, 3u);
    EXPECT_EQ(VariantClear(&copy.v), S_OK);
    EXPECT_EQ(copy.v.vt, VT_EMPTY);
    EXPECT_EQ(counted.count, 2u);
    EXPECT_EQ(VariantClear(&unknown.v), S_OK);
    EXPECT_EQ(counted.count, 1u);

    // Types the subset does not know are refused and left in place.
    VARIANT host = ofType(0x8001);
    // An error instead of a silent reset: the tag survives, so whoever knows the type can still
    // free its content.
    EXPECT_EQ(VariantClear(&host), DISP_E_BADVARTYPE);
    EXPECT_EQ(host.vt, 0x8001);
    EXPECT_EQ(VariantCopy(&copy.v, &host), DISP_E_BADVARTYPE);
    VARIANT lpwstr = ofType(VT_LPWSTR);
    EXPECT_EQ(VariantClear(&lpwstr), DISP_E_BADVARTYPE);
}

TEST(OleAuto, SafeArrayCopiesDeeplyAndRefusesToDieWhileLocked)
{
    SAFEARRAY *names = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(names, nullptr);
    VARTYPE type = 0;
    ASSERT_EQ(SafeArrayGetVartype(names, &type), S_OK);
    EXPECT_EQ(type, VT_BSTR);
    EXPECT_EQ(names->cDims, 1);
    EXPECT_EQ(names->rgsabound[0].cElements, 2u);
    void *data = nullptr;
    // Access also locks the array, so the destroy that follows is refused and has to leave the
    // array intact for the rest of the case.
    ASSERT_EQ(SafeArrayAccessData(names, &data), S_OK);
    // The array now owns this string and frees it when it is destroyed.
    static_cast<BSTR *>(data)[0] = SysAllocString(u"first");
    // The second stays null, as a new array's elements are.
    EXPECT_EQ(SafeArrayDestroy(names), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(names), S_OK);
    // The one lock is already gone, so an unlock too many is reported and does not push the count
    // below zero.
    EXPECT_EQ(SafeArrayUnaccessData(names), E_UNEXPECTED);

    SAFEARRAY *copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(names, &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    // Read through pvData without a lock, so nothing stands in the way of the destroys below.
    BSTR original = static_cast<BSTR *>(names->pvData)[0];
    BSTR copied = static_cast<BSTR *>(copy->pvData)[0];
    EXPECT_NE(copied, original);
    EXPECT_EQ(std::u16string(copied), u"first");
    // A null element stays null in the copy and does not become an empty string.
    EXPECT_EQ(static_cast<BSTR *>(copy->pvData)[1], nullptr);
    EXPECT_EQ(SafeArrayDestroy(names), S_OK);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

    // An array in a variant goes with the variant.
    Value variants;
    variants.v = ofType(VT_SAFEARRAY);
    variants.v.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    ASSERT_NE(variants.v.parray, nullptr);
    // Written straight into the array, which takes over the text. The copy then has to go two
    // levels deep: a new array, and in it a new string with equal content.
    static_cast<VARIANT *>(variants.v.parray->pvData)[0] = text(u"inside");
    Value variantsCopy;
    ASSERT_EQ(VariantCopy(&variantsCopy.v, &variants.v), S_OK);
    EXPECT_NE(variantsCopy.v.parray, variants.v.parray);
    EXPECT_TRUE(sameValue(static_cast<VARIANT *>(variantsCopy.v.parray->pvData)[0],
                          static_cast<VARIANT *>(variants.v.parray->pvData)[0]));

    EXPECT_EQ(SafeArrayCreateVector(VT_ERROR, 0, 1), nullptr);
    // The size of that many variants does not fit into 32 bits, so creation has to fail and must
    // not allocate a wrapped, far too small block.
    EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0xFFFFFFFFu), nullptr);
    // Zero elements still make a real array, which has to be destroyed like any other.
    SAFEARRAY *none = SafeArrayCreateVector(VT_I4, 0, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(SafeArrayDestroy(none), S_OK);
    // Copying no array succeeds and gives null. The variable still holds the address of the array
    // destroyed above, so the check shows that it is really overwritten.
    EXPECT_EQ(SafeArrayCopy(nullptr, &copy), S_OK);
    EXPECT_EQ(copy, nullptr);
}

TEST(OleAuto, GuidsAreEqualOnlyInEveryField)
{
    GUID a = IID_IUnknown;
    EXPECT_TRUE(a == IID_IUnknown);
    // Changes only the last byte, from 0x46 to 0x47, so a comparison that stops early would still
    // call the two equal.
    a.Data4[7] = 0x47;
    EXPECT_TRUE(a != IID_IUnknown);
    EXPECT_EQ(IID_IUnknown.Data4[0], 0xC0);
    EXPECT_EQ(IID_IUnknown.Data4[7], 0x46);
}
