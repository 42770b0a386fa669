#include "jsapi/KJSONValue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A JSON object with one reference, given back when the case ends.
struct Json
{
    Json() : object(new KJSONValue) {}
    ~Json() { object->Release(); }
    Json(const Json &) = delete;
    KJSONValue *operator->() const { return object; }
    KJSONValue *object;
};

QString textOf(const JsVariant &value)
{
    return value.stringValue();
}

} // namespace

TEST(KJSONValue, KeysReadAscendingWhileEntriesKeepTheOrderTheyWereFirstSet)
{
    Json json;
    json->setInt(QStringLiteral("b"), 1);
    json->setInt(QStringLiteral("a"), 2);
    json->setInt(QStringLiteral("b"), 3);
    EXPECT_EQ(json->count(), 2);
    QList<QString> keys;
    ASSERT_EQ(json->keys(&keys), S_OK);
    EXPECT_EQ(keys, (QList<QString>{"a", "b"}));
    const std::vector<JsVariant> &entries = json->entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(textOf(entries[0]), QStringLiteral("b"));
    EXPECT_EQ(entries[1].intValue(), 3); // replaced in place
    EXPECT_EQ(textOf(entries[2]), QStringLiteral("a"));
    EXPECT_EQ(entries[3].intValue(), 2);

    JsVariant itemKeys[3];
    JsVariant itemValues[3];
    json->setInt(QStringLiteral("c"), 4);
    ASSERT_EQ(json->getItems(1, itemKeys, itemValues), S_OK);
    EXPECT_EQ(textOf(itemKeys[0]), QStringLiteral("a"));
    EXPECT_EQ(itemValues[0].intValue(), 2);
    EXPECT_TRUE(itemKeys[1].isEmpty());
    ASSERT_EQ(json->getItems(3, itemKeys, itemValues), S_OK);
    EXPECT_EQ(textOf(itemKeys[2]), QStringLiteral("c"));

    // A key may hold a NUL: it is kept whole.
    const QString withNul = QString::fromUtf16(u"k\0x", 3);
    json->setInt(withNul, 5);
    EXPECT_TRUE(json->contains(withNul));
    EXPECT_FALSE(json->contains(QStringLiteral("k")));
    EXPECT_EQ(SysStringLen(json->entries()[6].variant().bstrVal), 3u);

    ASSERT_EQ(json->clear(), S_OK);
    EXPECT_EQ(json->count(), 0);
    EXPECT_TRUE(json->entries().empty());
}

TEST(KJSONValue, TypedReadsConvertTheValueOrGiveTheDefaultWhenThereIsNone)
{
    Json json;
    json->setString(QStringLiteral("twelve"), QStringLiteral("12"));
    json->setString(QStringLiteral("word"), QStringLiteral("abc"));
    json->setString(QStringLiteral("half"), QStringLiteral("2.5"));
    json->setInt(QStringLiteral("five"), 5);
    json->setBool(QStringLiteral("yes"), true);
    json->setDouble(QStringLiteral("big"), 1e12);
    json->setInt64(QStringLiteral("long"), 1LL << 40);
    JsVariant null;
    null.setNull();
    json->setItem(QStringLiteral("null"), null);
    json->setItem(QStringLiteral("empty"), JsVariant());
    auto *inner = new KJSONValue;
    JsVariant object;
    object.takeObject(inner, VT_DISPATCH);
    json->setItem(QStringLiteral("object"), object);

    struct IntRow
    {
        const char *key;
        std::int32_t expected;
    };
    for (const IntRow &row : std::vector<IntRow>{{"twelve", 12},
                                                 {"word", 0},
                                                 {"half", 2},
                                                 {"five", 5},
                                                 {"yes", -1},
                                                 {"big", 0}, // overflows 32 bits: no number
                                                 {"missing", 77},
                                                 {"null", 77},
                                                 {"empty", 77},
                                                 {"object", 0}}) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(json->getInt(QLatin1String(row.key), 77), row.expected);
    }
    EXPECT_EQ(json->getInt64(QStringLiteral("long"), 0), 1LL << 40);
    EXPECT_EQ(json->getInt64(QStringLiteral("big"), 0), 1000000000000LL);
    EXPECT_EQ(json->getDouble(QStringLiteral("half"), 0), 2.5);
    EXPECT_EQ(json->getDouble(QStringLiteral("word"), 9), 0.0);
    EXPECT_EQ(json->getDouble(QStringLiteral("missing"), 9), 9.0);

    struct BoolRow
    {
        const char *key;
        bool defaultValue;
        bool expected;
    };
    for (const BoolRow &row : std::vector<BoolRow>{{"word", true, false},
                                                   {"null", true, true},
                                                   {"missing", true, true},
                                                   {"five", false, true},
                                                   {"yes", false, true},
                                                   {"object", true, false}}) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(json->getBool(QLatin1String(row.key), row.defaultValue), row.expected);
    }

    struct StringRow
    {
        const char *key;
        QString expected;
    };
    for (const StringRow &row : std::vector<StringRow>{{"five", "5"},
                                                       {"yes", "-1"},
                                                       {"word", "abc"},
                                                       {"object", ""},
                                                       {"null", "default"},
                                                       {"empty", "default"},
                                                       {"missing", "default"}}) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(json->getString(QLatin1String(row.key), QStringLiteral("default")), row.expected);
    }
    // A typed read converts a copy: the stored value keeps its type.
    JsVariant stored;
    ASSERT_EQ(json->getItem(QStringLiteral("twelve"), &stored), S_OK);
    EXPECT_EQ(stored.type(), VT_BSTR);
}

TEST(KJSONValue, GetObjectAnswersOnlyAValueWithAnObjectView)
{
    Json json;
    auto *inner = new KJSONValue;
    inner->setInt(QStringLiteral("x"), 1);
    JsVariant object;
    object.takeObject(inner);
    json->setItem(QStringLiteral("object"), object);
    object.clear();
    json->setInt(QStringLiteral("number"), 3);
    json->setString(QStringLiteral("text"), QStringLiteral("{}"));

    EXPECT_EQ(json->getObject(QStringLiteral("object"), nullptr), E_FAIL);
    IJSONValue *out = nullptr;
    ASSERT_EQ(json->getObject(QStringLiteral("object"), &out), S_OK);
    ASSERT_EQ(out, inner);
    EXPECT_EQ(out->getInt(QStringLiteral("x"), 0), 1);
    out->Release();

    for (const char *key : {"number", "text", "missing"}) {
        SCOPED_TRACE(key);
        IJSONValue *untouched = reinterpret_cast<IJSONValue *>(0x1);
        EXPECT_EQ(json->getObject(QLatin1String(key), &untouched), E_FAIL);
        EXPECT_EQ(untouched, reinterpret_cast<IJSONValue *>(0x1));
    }
}

TEST(KJSONValue, ItemsShareTheirStringWhileSetValueAndGetValueDuplicateIt)
{
    Json json;
    JsVariant text(QStringLiteral("shared"));
    json->setItem(QStringLiteral("k"), text);
    JsVariant read;
    ASSERT_EQ(json->getItem(QStringLiteral("k"), &read), S_OK);
    EXPECT_EQ(read.variant().bstrVal, text.variant().bstrVal);
    // All three holders go; ASan reports a second free or a leak.
    text.clear();
    json->clear();
    EXPECT_EQ(read.stringValue(), QStringLiteral("shared"));

    VARIANT plain;
    VariantInit(&plain);
    plain.vt = VT_BSTR;
    plain.bstrVal = SysAllocString(u"plain");
    ASSERT_EQ(json->setValue(QStringLiteral("p"), plain), S_OK);
    ASSERT_EQ(json->getItem(QStringLiteral("p"), &read), S_OK);
    EXPECT_NE(read.variant().bstrVal, plain.bstrVal);
    VariantClear(&plain);

    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(json->getValue(QStringLiteral("p"), &out), S_OK);
    EXPECT_EQ(out.vt, VT_BSTR);
    EXPECT_NE(out.bstrVal, read.variant().bstrVal);
    EXPECT_EQ(std::u16string(out.bstrVal), u"plain");
    EXPECT_EQ(json->getValue(QStringLiteral("missing"), &out), E_FAIL);
    EXPECT_EQ(out.vt, VT_EMPTY);

    EXPECT_EQ(json->getItem(QStringLiteral("missing"), &read), E_FAIL);
    EXPECT_TRUE(read.isEmpty());
}

TEST(KJSONValue, AnswersItsThreeInterfaceIdsAndGoesWithItsLastReference)
{
    auto *json = new KJSONValue;
    const IID alias = {
        0x75C124DE, 0x6967, 0x11EE, {0xB1, 0xAE, 0xAF, 0x83, 0x68, 0x91, 0x7F, 0x33}};
    for (const IID &iid : {IID_IUnknown, IID_IJSONValue, alias}) {
        void *object = nullptr;
        ASSERT_EQ(json->QueryInterface(iid, &object), S_OK);
        EXPECT_EQ(object, static_cast<IJSONValue *>(json));
        EXPECT_EQ(json->Release(), 1u);
    }
    void *object = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(json->QueryInterface(IID_IJSExtentionObject, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // The last Release deletes it; ASan reports a leak otherwise.
    EXPECT_EQ(json->Release(), 0u);
}
