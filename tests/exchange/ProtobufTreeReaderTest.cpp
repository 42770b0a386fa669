// The direct read of a protobuf document against the models' read of the same bytes: the same
// tree for every encoding it takes, and a decline, with the models' answer, for every other.
#include "exchange/KPallexProtobufTreeReader.h"
#include "exchange/KPallexProtocolModels.h"
#include "exchange/KPallexValue.h"
#include "store/KPallexClock.h"
#include "store/KPallexDataImpl.h"

#include "DataTreeDifference.h"
#include "version.pb.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Stands still at 1,700,000,000, so the sample's modules ending at 1,800,000,000 are current and
// those ending at 1,650,000,000 or 1 have expired, whatever the day of the run. It also gives both
// reads the same present.
class FixedClock : public KPallexClock
{
public:
    qint64 secsSinceEpoch() const override { return 1'700'000'000; }
};

// Derives the values from the id, so that a value attached to the wrong module shows: module 101
// gets on = false and weight 25.25, module 102 gets on = true and weight 25.5. The names and
// labels hold multi-byte UTF-8 on purpose.
void setModule(clientv3::ModuleItem *module, qint64 id, qint64 end, bool filtered)
{
    module->set_id(id);
    module->set_name("m\xc3\xa4" + std::to_string(id));
    module->set_effective_time(1'600'000'000);
    module->set_expire_time(end);
    module->set_is_filtered(filtered);
    auto &fields = *module->mutable_value()->mutable_fields();
    fields["on"].set_bool_value(id % 2 == 0);
    fields["weight"].set_number_value(id * 0.25);
    fields["label"].set_string_value("\xe2\x82\xac " + std::to_string(id));
    fields["none"].set_null_value(google::protobuf::NULL_VALUE);
    // Indexing creates the entry with no kind chosen, which is a different encoding from the
    // explicit null above.
    fields["unset"];
    auto &nested = *fields["nested"].mutable_struct_value()->mutable_fields();
    nested["deep"].mutable_list_value()->add_values()->set_number_value(1);
    // The mutable accessor alone selects the kind, so this adds an empty object to the list. In
    // the same way the member "empty" becomes an empty list and not an unset value.
    nested["deep"].mutable_list_value()->add_values()->mutable_struct_value();
    nested["empty"].mutable_list_value();
}

// Groups with sub-groups, modules marked and not, expired ones, a module without an id, group
// values and every kind of value.
clientv3::GetVersionData sampleDocument()
{
    clientv3::GetVersionData data;
    data.set_ver(7);
    data.set_md5("0123456789abcdef0123456789abcdef");
    clientv3::ModuleGroupItem *outer = data.add_content();
    outer->set_mg_id(10);
    outer->set_mg_name("outer");
    (*outer->mutable_mg_value()->mutable_fields())["color"].set_string_value("blue");
    clientv3::ModuleGroupItem *inner = outer->add_sub();
    inner->set_mg_id(11);
    setModule(inner->add_modules(), 111, 1'800'000'000, false);
    outer->add_sub()->set_mg_id(12);
    setModule(outer->add_modules(), 101, 1'800'000'000, false);
    setModule(outer->add_modules(), 102, 1'650'000'000, false);
    setModule(outer->add_modules(), 103, 1'800'000'000, true);
    setModule(outer->add_modules(), 104, 1'800'000'000, true);
    // Proto3 does not write a 0, so this module reaches the readers without an id field.
    setModule(outer->add_modules(), 0, 1'800'000'000, false);
    // This group's only module ended at second 1, so it covers a group that has nothing current in
    // it.
    clientv3::ModuleGroupItem *expired = data.add_content();
    expired->set_mg_id(20);
    setModule(expired->add_modules(), 201, 1, false);
    return data;
}

QByteArray bytesOf(const google::protobuf::MessageLite &message)
{
    return QByteArray::fromStdString(message.SerializeAsString());
}

// The sample with groups of long texts behind it: large enough to be read in parts on threads of
// their own.
QByteArray largeDocument()
{
    clientv3::GetVersionData data = sampleDocument();
    // 64 texts of 48 KiB make about 3 MiB. Every third module is marked as filtered, so the parts
    // differ in what is kept, and the ascending ids reveal parts that were joined in the wrong
    // order.
    for (int i = 0; i < 64; ++i) {
        clientv3::ModuleGroupItem *group = data.add_content();
        group->set_mg_id(1000 + i);
        setModule(group->add_modules(), 1000 + i, 1'800'000'000, i % 3 == 0);
        (*group->mutable_modules(0)->mutable_value()->mutable_fields())["text"].set_string_value(
            std::string(48 * 1024, char('a' + i % 26)));
    }
    return bytesOf(data);
}

// Writes seven bits per byte, lowest first, with the high bit set while more follow: 300 gives
// 0x2c | 0x80 = 0xac and then 0x02. The loop tests at its end so that 0 still gives one byte.
QByteArray varint(quint64 value)
{
    QByteArray out;
    do {
        const char low = static_cast<char>(value & 0x7f);
        value >>= 7;
        out += value ? static_cast<char>(low | 0x80) : low;
    } while (value);
    return out;
}

// Builds bytes that the runtime itself would not write, such as reversed or repeated fields. The
// tag is number * 8 + wire type, and only type 2 gets a length, so for type 0 the payload must
// already be a varint: field(1, 0, varint(5)) is 08 05 and field(2, 2, "five") is 12 04 followed
// by the four letters.
QByteArray field(int number, int wireType, const QByteArray &payload)
{
    QByteArray out = varint(quint64(number) << 3 | quint64(wireType));
    if (wireType == 2)
        out += varint(quint64(payload.size()));
    return out + payload;
}

// The document with one group of one module whose own bytes are given.
QByteArray withModule(const QByteArray &module)
{
    // The result is a whole document, yet it can also be put before or after another one: content
    // is a repeated field, so concatenated documents read as one with the groups of both.
    return field(3, 2, field(1, 0, varint(10)) + field(4, 2, module));
}

// What the models make of the document: the tree, or nothing when the parse fails.
struct ModelRead
{
    bool parsed = false;
    KPallexDataImpl root{60, QString()};
};

ModelRead readThroughModels(const QByteArray &document, const QList<qint64> &ids)
{
    ModelRead read;
    const QSharedPointer<VersionResponse> response = createVersionResponse(ProtocolMode::Protobuf);
    KPallexError error;
    response->initVersionData(document, &error);
    read.parsed = !error.hasError();
    // Content is resolved only after a good parse, so a refused document leaves the root empty.
    if (read.parsed)
        response->resolveContent(ids, &read.root, &error);
    return read;
}

// What subscribers see, and node by node the windows, counts and exact values.
void expectSameTree(KPallexDataImpl &expected, KPallexDataImpl &actual)
{
    EXPECT_TRUE(expected == actual);
    EXPECT_EQ(kpallex::test::dataTreeDifference(expected, actual).toStdString(), "");
}

// The document is a function so that it is built when its case runs, which spares holding the
// large ones all at once.
struct Case
{
    const char *name;
    std::function<QByteArray()> document;
    bool taken; // read directly, not declined
};

// The installed clock is shared by the process and points at a member of the fixture, so TearDown
// has to remove it before the fixture is destroyed.
class ProtobufTreeReader : public ::testing::Test
{
protected:
    void SetUp() override { KPallexClock::install(&m_clock); }
    void TearDown() override { KPallexClock::install(nullptr); }

    FixedClock m_clock;
};

// Checks a two-part contract. A document the direct reader takes must give the tree the models
// give; one it declines must leave the root without children, because the resolver then lets the
// models have their turn. Declining is therefore harmless to the result, while taking a document
// and reading it differently is an error.
TEST_F(ProtobufTreeReader, BuildsTheModelsTreeOrDeclinesAndLeavesTheRootAlone)
{
    const QByteArray sample = bytesOf(sampleDocument());
    const QByteArray plainModule =
        field(1, 0, varint(5)) + field(2, 2, "five") + field(4, 0, varint(1'800'000'000));
    const QByteArray value =
        field(1, 2, field(1, 2, "k") + field(2, 2, field(3, 2, "v"))); // Struct {k: "v"}
    // The padded cases rest on varints that carry needless zero groups. 9a 80 80 80 00 is still
    // the tag 0x1a, field 3 with a length, and 82 80 80 80 00 is still the length 2, so 08 05
    // follows as a group with id 5. A sixth byte exceeds what the runtime reads for a tag or
    // length. In the case of a length past the end, 0x7f announces 127 bytes where two remain.
    const std::vector<Case> cases = {
        {"a document the runtime wrote", [&] { return sample; }, true},
        {"an empty document", [] { return QByteArray(); }, true},
        {"fields in reverse order",
         [&] {
             return withModule(field(5, 2, value) + field(4, 0, varint(1'800'000'000)) +
                               field(2, 2, "five") + field(1, 0, varint(5)));
         },
         true},
        {"a singular scalar twice, the later one counting",
         [&] { return withModule(plainModule + field(1, 0, varint(6))); }, true},
        {"a member name twice in one object, the later one counting",
         [&] {
             // The first entry gives k the text "v", the second the bool true under the same key,
             // so the tree must hold true.
             return withModule(
                 plainModule +
                 field(5, 2,
                       value +
                           field(1, 2, field(1, 2, "k") + field(2, 2, field(4, 0, varint(1))))));
         },
         true},
        {"a module value twice, which the runtime merges",
         [&] { return withModule(plainModule + field(5, 2, value) + field(5, 2, value)); }, false},
        {"a value of two kinds",
         [&] {
             // One Value carries both a text and a bool, of which a message can keep only one.
             return withModule(plainModule +
                               field(5, 2,
                                     field(1, 2,
                                           field(1, 2, "k") +
                                               field(2, 2, field(3, 2, "v") + field(4, 0, "\1")))));
         },
         false},
        {"a field of another schema",
         [&] { return withModule(plainModule + field(9, 0, varint(1))); }, false},
        {"a known field under another wire type",
         [&] { return withModule(field(1, 2, "5") + field(4, 0, varint(1'800'000'000))); }, false},
        {"inline translation items",
         [&] { return sample + field(9, 2, field(1, 2, "placeholder")); }, false},
        {"a full block", [&] { return sample + field(10, 2, field(1, 0, varint(1))); }, false},
        {"invalid UTF-8 in a name", [&] { return withModule(field(2, 2, "\xc3\x28")); }, false},
        {"invalid UTF-8 in the value of a module left out",
         [&] {
             // The module is marked as filtered and its id 5 is not among the ids below, so it
             // never reaches the tree. Its bytes still have to be checked, since the runtime
             // refuses the whole document over the bad key.
             return withModule(field(1, 0, varint(5)) + field(6, 0, varint(1)) +
                               field(5, 2, field(1, 2, field(1, 2, "\xff"))));
         },
         false},
        {"a truncated document", [&] { return sample.left(sample.size() - 3); }, false},
        {"a length past the end", [] { return QByteArray("\x1a\x7f\x08\x01", 4); }, false},
        {"a tag and a length in five bytes, the most the runtime reads",
         [] { return QByteArray("\x9a\x80\x80\x80\x00\x82\x80\x80\x80\x00\x08\x05", 12); }, true},
        {"a tag in six bytes", [] { return QByteArray("\x9a\x80\x80\x80\x80\x00\x02\x08\x05", 9); },
         false},
        {"a length in six bytes",
         [] { return QByteArray("\x1a\x82\x80\x80\x80\x80\x00\x08\x05", 9); }, false},
        {"an over-long varint",
         [] { return QByteArray("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 12); }, false},
        {"a document large enough to be read in parts", [] { return largeDocument(); }, true},
        {"a large document whose last group the runtime does not write",
         [&] { return largeDocument() + withModule(plainModule + field(9, 0, varint(1))); }, false},
        {"a large document whose first group the runtime does not write",
         [&] { return withModule(plainModule + field(9, 0, varint(1))) + largeDocument(); }, false},
    };
    // Of the sample's two marked modules 103 is listed and 104 is not, so both outcomes of the
    // filter occur; 7 matches no module.
    const QList<qint64> ids{103, 7};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray document = c.document();
        ModelRead models = readThroughModels(document, ids);
        KPallexDataImpl root(60, QString());
        const bool taken =
            protobuftree::readContent(document, KPallexIdSet(ids.cbegin(), ids.cend()), &root);
        EXPECT_EQ(taken, c.taken);
        if (taken) {
            // Taking a document that the models refuse would turn a parse error into content, so
            // this ends the test before the trees are compared.
            ASSERT_TRUE(models.parsed);
            expectSameTree(models.root, root);
        } else {
            // Matters most for the large document with the bad group at its end: the groups before
            // it are readable, yet none of them may show in the root.
            EXPECT_TRUE(root.children().isEmpty());
        }

        // Through the resolver the caller sees the models' answer either way.
        KPallexDataImpl resolved(60, QString());
        KPallexError error;
        KPallexResolveData::resolvePublicData(ProtocolMode::Protobuf, document, ids, &resolved,
                                              nullptr, &error, QByteArray());
        EXPECT_EQ(error.hasError(), !models.parsed);
        if (models.parsed)
            expectSameTree(models.root, resolved);
    }
}

TEST_F(ProtobufTreeReader, DeclinesNestingDeeperThanItReads)
{
    google::protobuf::Value deepest;
    google::protobuf::Value *at = &deepest;
    // Deep enough for the reader to decline, not so deep that the runtime refuses it.
    for (int i = 0; i < 25; ++i)
        at = &(*at->mutable_struct_value()->mutable_fields())["in"];
    at->set_number_value(1);
    clientv3::GetVersionData data;
    clientv3::ModuleItem *module = data.add_content()->add_modules();
    module->set_id(5);
    (*module->mutable_value()->mutable_fields())["deep"] = deepest;
    const QByteArray document = bytesOf(data);

    KPallexDataImpl root(60, QString());
    EXPECT_FALSE(protobuftree::readContent(document, {}, &root));
    ModelRead models = readThroughModels(document, {});
    // Confirms that the runtime accepts this depth; otherwise the comparison with the resolver's
    // tree would prove nothing.
    ASSERT_TRUE(models.parsed);
    KPallexDataImpl resolved(60, QString());
    KPallexError error;
    KPallexResolveData::resolvePublicData(ProtocolMode::Protobuf, document, {}, &resolved, nullptr,
                                          &error, QByteArray());
    EXPECT_FALSE(error.hasError());
    expectSameTree(models.root, resolved);
}

} // namespace
