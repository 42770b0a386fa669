/*
 * Checks who owns what a JsVariant holds. Copying shares a string or a holder, assign() makes a
 * value that shares neither, clear() gives up one share, and detach() moves the value into a plain
 * VARIANT. Ownership is made visible by comparing string addresses, by a deleter that counts its
 * calls and by an object that counts its references. The other tests cover type changes, the text
 * and JSON views and the size check on cell blocks.
 */
#include <jsvalue/JsVariant.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// An object that counts its references, answers no interface but IUnknown and never deletes
// itself.
class CountedObject : public IUnknown
{
public:
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        *object = iid == IID_IUnknown ? this : nullptr;
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++count; }
    std::uint32_t Release() override { return --count; }
    // Starts with the test's own reference, so a final 1 means that everything taken was given
    // back.
    std::uint32_t count = 1;
};

// A cell block as the engine makes it.
void *makeCells(std::uint32_t count, std::uint32_t width)
{
    const std::uint64_t bytes = jsCellBlockBytes(count, width);
    auto *block = static_cast<char *>(std::calloc(1, bytes));
    std::memcpy(block, &count, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const JsCellHeader header{i + 100, width};
        // Cells follow the 4-byte count at a stride of (width + 3) * 2 bytes. For a width of 2
        // that is 10, so the second header starts at offset 14, which is not divisible by 4; hence
        // the copy by bytes. The cast keeps the offset from wrapping at 32 bits.
        std::memcpy(block + 4 + std::uint64_t(i) * (width + 3) * 2, &header, sizeof header);
    }
    return block;
}

} // namespace

TEST(JsVariant, CopiesShareOneStringThatGoesWithTheLastAndAssigningDuplicatesIt)
{
    JsVariant first(QStringLiteral("shared"));
    JsVariant second(first);
    EXPECT_EQ(second.variant().bstrVal, first.variant().bstrVal);
    JsVariant third;
    // The assignment operator shares like the copy constructor; assign(), further down, is the one
    // that duplicates.
    third = second;
    EXPECT_EQ(third.variant().bstrVal, first.variant().bstrVal);
    // Clearing one leaves the others' string in place; ASan reports it if it were freed twice
    // or used after the first clear.
    EXPECT_EQ(first.clear(), S_OK);
    EXPECT_EQ(first.type(), VT_EMPTY);
    EXPECT_EQ(second.stringValue(), QStringLiteral("shared"));
    second.clear();
    EXPECT_EQ(third.stringValue(), QStringLiteral("shared"));

    JsVariant assigned;
    ASSERT_EQ(assigned.assign(third), S_OK);
    EXPECT_NE(assigned.variant().bstrVal, third.variant().bstrVal);
    EXPECT_EQ(assigned.stringValue(), QStringLiteral("shared"));

    JsVariant host(QStringLiteral("page text"));
    JsVariant moved(std::move(host));
    // The move takes the share along and leaves the source empty with a null pointer, so its
    // destructor has nothing to free.
    EXPECT_EQ(host.type(), VT_EMPTY);
    EXPECT_EQ(host.variant().bstrVal, nullptr);
    EXPECT_EQ(moved.stringValue(), QStringLiteral("page text"));
}

TEST(JsVariant, AHostValuesHolderIsSharedByCopiesAndGoesWithTheLastButNotWithAnAssignedCopy)
{
    static OLECHAR mark;
    int released = 0;
    JsVariant held;
    held.setHostValue(VT_JS_FUNCTION, 42,
                      std::shared_ptr<OLECHAR>(&mark, [&released](OLECHAR *) { ++released; }));
    JsVariant assigned;
    ASSERT_EQ(assigned.assign(held), S_OK);
    // Four variants now share the holder. Clearing held and dropping two of the copies leaves one,
    // so the deleter has not run; detached then takes a share before copies is emptied, which
    // makes it the last owner.
    std::vector<JsVariant> copies(3, held);
    held.clear();
    copies.pop_back();
    copies.erase(copies.begin());
    EXPECT_EQ(released, 0);
    EXPECT_EQ(copies.front().hostValue(), 42u);
    JsVariant detached(copies.front());
    copies.clear();
    VARIANT plain;
    VariantInit(&plain);
    ASSERT_EQ(detached.detach(&plain), S_OK);
    EXPECT_EQ(released, 1) << "the last copy that shared it went with the detach";
    EXPECT_EQ(plain.vt, VT_JS_FUNCTION);
    EXPECT_EQ(plain.llVal, 42);
    EXPECT_EQ(assigned.hostValue(), 42u) << "an assigned copy keeps the bytes, not the holder";
}

TEST(JsVariant, ACopyOfEachKindOfValueIsAValueOfItsOwn)
{
    CountedObject object;
    // takeObject takes over a reference instead of adding one, so one is added for it: 1 + 1 = 2,
    // and the copy in the inner block makes 3.
    object.AddRef();
    JsVariant unknown;
    unknown.takeObject(&object);
    {
        JsVariant copy(unknown);
        EXPECT_EQ(copy.object(), &object);
        EXPECT_EQ(object.count, 3u);
    }
    EXPECT_EQ(object.count, 2u);
    unknown.clear();
    EXPECT_EQ(object.count, 1u);

    JsVariant array;
    array.takeSafeArray(SafeArrayCreateVector(VT_BSTR, 0, 1));
    // The string belongs to the array from here on and is freed along with it.
    static_cast<BSTR *>(array.safeArray()->pvData)[0] = SysAllocString(u"name");
    JsVariant arrayCopy(array);
    EXPECT_EQ(arrayCopy.type(), VT_SAFEARRAY);
    // Unlike a string, an array is duplicated by a plain copy.
    EXPECT_NE(arrayCopy.safeArray(), array.safeArray());

    JsVariant function;
    function.setHostValue(VT_JS_FUNCTION, 0x1122334455667788u);
    JsVariant functionCopy = function;
    EXPECT_EQ(functionCopy.type(), VT_JS_FUNCTION);
    EXPECT_EQ(functionCopy.hostValue(), 0x1122334455667788u);
    EXPECT_EQ(functionCopy.clear(), S_OK);
    EXPECT_EQ(function.hostValue(), 0x1122334455667788u);

    VARIANT referenced;
    VariantInit(&referenced);
    JsVariant reference;
    // A reference is copied as an address: both variants point at the same local VARIANT and
    // neither owns it, so it must outlive them.
    reference.setHostValue(VT_BYREF, reinterpret_cast<std::uintptr_t>(&referenced));
    JsVariant referenceCopy(reference);
    EXPECT_EQ(referenceCopy.type(), VT_BYREF);
    EXPECT_EQ(referenceCopy.variant().byref, &referenced);

    // Values that cannot be copied leave the slot empty, holding nothing.
    JsVariant pointer;
    pointer.setHostValue(VT_LPWSTR, reinterpret_cast<std::uintptr_t>(u"raw"));
    JsVariant pointerCopy(pointer);
    EXPECT_EQ(pointerCopy.type(), VT_EMPTY);
}

TEST(JsVariant, SetStringStopsAtTheFirstNulAndReportsAStringThatCannotBeMade)
{
    JsVariant value;
    // The length of 5 takes the NUL and what follows into the QString, so the cut to two
    // characters happens in setString.
    value.setString(QString::fromUtf16(u"ab\0cd", 5));
    EXPECT_EQ(value.type(), VT_BSTR);
    EXPECT_EQ(value.stringValue(), QStringLiteral("ab"));

    value.setString(QString());
    EXPECT_EQ(value.type(), VT_BSTR);
    EXPECT_EQ(value.variant().bstrVal, nullptr);
    EXPECT_EQ(value.toQString(), QString());

    value.setString(QStringLiteral(""));
    ASSERT_NE(value.variant().bstrVal, nullptr);
    EXPECT_EQ(SysStringLen(value.variant().bstrVal), 0u);

    // A length that cannot be allocated is reported in the value itself, as VT_ERROR with the code
    // in scode.
    value.setString(u"x", 0xFFFFFFFFu);
    EXPECT_EQ(value.type(), VT_ERROR);
    EXPECT_EQ(value.variant().scode, E_OUTOFMEMORY);
}

TEST(JsVariant, ChangeTypeKeepsTheValueWhenTheConversionFails)
{
    JsVariant value(QStringLiteral("abc"));
    const BSTR before = value.variant().bstrVal;
    EXPECT_EQ(value.changeType(VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(value.type(), VT_BSTR);
    EXPECT_EQ(value.variant().bstrVal, before);

    JsVariant number(std::int32_t(12));
    // With a second argument that variant is the source, and the value's own text is replaced by
    // the result.
    ASSERT_EQ(value.changeType(VT_BSTR, &number), S_OK);
    EXPECT_EQ(value.stringValue(), QStringLiteral("12"));
    JsVariant copy(value); // the converted text has a holder to share
    EXPECT_EQ(copy.variant().bstrVal, value.variant().bstrVal);
    // Converting in place gives up the value's share of the text, while the copy keeps it.
    ASSERT_EQ(value.changeType(VT_I8), S_OK);
    EXPECT_EQ(value.int64Value(), 12);
    EXPECT_EQ(copy.stringValue(), QStringLiteral("12"));
}

TEST(JsVariant, TheTextViewOfEachType)
{
    CountedObject object;
    struct Row
    {
        const char *what;
        JsVariant value;
        bool hasText;
        QString text;
    };
    std::vector<Row> rows;
    rows.push_back({"string", JsVariant(QStringLiteral("word")), true, "word"});
    rows.push_back({"int", JsVariant(std::int32_t(5)), true, "5"});
    rows.push_back({"int64", JsVariant(std::int64_t(-9)), true, "-9"});
    rows.push_back({"double", JsVariant(2.5), true, "2.5"});
    // VARIANT_TRUE is -1, and the conversion prints that number.
    rows.push_back({"true", JsVariant(true), true, "-1"});
    rows.push_back({"empty", JsVariant(), true, ""});
    JsVariant null;
    null.setNull();
    rows.push_back({"null", null, false, ""});
    JsVariant unknown;
    object.AddRef();
    unknown.takeObject(&object, VT_DISPATCH);
    rows.push_back({"object", unknown, false, ""});
    unknown.clear();
    JsVariant function;
    function.setHostValue(VT_JS_FUNCTION, 1);
    rows.push_back({"function", function, false, ""});
    JsVariant lpwstr;
    lpwstr.setHostValue(VT_LPWSTR, reinterpret_cast<std::uintptr_t>(u"wide"));
    // Moved, because a copy of a raw pointer value comes out empty.
    rows.push_back({"lpwstr", std::move(lpwstr), true, "wide"});
    for (Row &row : rows) {
        SCOPED_TRACE(row.what);
        const OLECHAR *text = row.value.toText();
        // A null pointer tells a value without text from one whose text is empty; toQString gives
        // equal results for both.
        EXPECT_EQ(text != nullptr, row.hasText);
        EXPECT_EQ(row.value.toQString(), row.text);
    }
    rows.clear();
    EXPECT_EQ(object.count, 1u);
}

TEST(JsVariant, TheObjectViewNeedsAnObjectThatAnswersTheJsonInterface)
{
    CountedObject object;
    JsVariant unknown;
    object.AddRef();
    unknown.takeObject(&object);
    // The object refuses the interface, and the count below shows that the attempt left no
    // reference behind.
    EXPECT_EQ(unknown.asJsonValue(), nullptr);
    EXPECT_EQ(object.count, 2u);

    JsVariant empty;
    EXPECT_EQ(empty.asJsonValue(), nullptr);
    JsVariant number(std::int32_t(3));
    EXPECT_EQ(number.asJsonValue(), nullptr);
    EXPECT_EQ(number.type(), VT_I4);
    JsVariant text(QStringLiteral("{}"));
    EXPECT_EQ(text.asJsonValue(), nullptr);
    EXPECT_EQ(text.type(), VT_BSTR);
}

TEST(JsVariant, DetachHandsOverAValueOwnedByThePlainVariantAlone)
{
    VARIANT out;
    VariantInit(&out);
    JsVariant text(QStringLiteral("detached"));
    JsVariant sharer(text);
    ASSERT_EQ(text.detach(&out), S_OK);
    EXPECT_EQ(text.type(), VT_EMPTY);
    EXPECT_EQ(out.vt, VT_BSTR);
    // The sharer still owns the old string, so the plain variant needs one of its own that can be
    // freed independently.
    EXPECT_NE(out.bstrVal, sharer.variant().bstrVal);
    EXPECT_EQ(std::u16string(out.bstrVal), u"detached");

    // Detaching into a variant that holds a value frees that value first.
    JsVariant number(std::int32_t(4));
    ASSERT_EQ(number.detach(&out), S_OK);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 4);

    out.vt = 0x8001; // a type VariantClear refuses
    EXPECT_EQ(number.detach(&out), DISP_E_BADVARTYPE);
    // Resets the type without freeing; the number last held owns nothing.
    VariantInit(&out);
}

TEST(JsVariant, DetachCopiesACellBlockOnlyWhenItsWordsGiveASizeWithinBounds)
{
    struct Row
    {
        std::uint32_t count;
        std::uint32_t width;
        HRESULT status;
    };
    // For 0x10000 cells of width 0x10000 the size is 4 + 65,536 * 65,539 * 2 = 8,590,327,812
    // bytes, which 32-bit arithmetic would cut to 393,220. A width of 0 would give cells of (0 +
    // 3) * 2 = 6 bytes, fewer than the 8 of their header.
    const std::vector<Row> rows = {
        {0, 0, S_OK},
        {1, 1, S_OK},
        {3, 7, S_OK},
        {2, 0, E_INVALIDARG},
        // Words whose size overflows 32 or 64 bits, or passes the bound.
        {0xFFFFFFFFu, 0xFFFFFFFFu, E_INVALIDARG},
        {0x80000000u, 0xFFFFFFFEu, E_INVALIDARG},
        {0x10000u, 0x10000u, E_INVALIDARG},
        {1, std::uint32_t(kJsCellBlockMaxBytes / 2), E_INVALIDARG},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.count << " cells of width " << row.width);
        // A refused block is never read beyond its first cell's header, so a short one serves.
        const bool valid = row.status == S_OK;
        void *block = valid ? makeCells(row.count, row.width) : std::calloc(1, 12);
        if (!valid) {
            std::memcpy(block, &row.count, 4);
            // Offset 8 skips the count and the first word of the cell's header; the 12 bytes
            // allocated end right after the width.
            std::memcpy(static_cast<char *>(block) + 8, &row.width, 4);
        }
        JsVariant cells;
        cells.setHostValue(VT_JS_CELLS, reinterpret_cast<std::uintptr_t>(block));
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(cells.detach(&out), row.status);
        if (valid) {
            EXPECT_EQ(cells.type(), VT_EMPTY);
            ASSERT_EQ(out.vt, VT_JS_CELLS);
            EXPECT_NE(out.byref, block);
            EXPECT_EQ(std::memcmp(out.byref, block, jsCellBlockBytes(row.count, row.width)), 0);
            std::free(out.byref);
        } else {
            EXPECT_EQ(out.vt, VT_EMPTY);
            EXPECT_EQ(cells.type(), VT_JS_CELLS);
        }
        // The variant got the block without a holder, so the original stays the test's to free
        // whether or not detach succeeded; the detached copy was freed separately above.
        std::free(block);
    }
    EXPECT_EQ(jsCellBlockBytes(3, 7), 4u + 3 * 10 * 2);
}
