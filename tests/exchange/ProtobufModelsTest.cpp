// The protobuf models read what Debian's protoc encodes, and report only parse failures.
#include "exchange/KPallexProtobufModels.h"
#include "exchange/KPallexValue.h"

#include "ProtocolFixtures.h"

#include <gtest/gtest.h>

using namespace exchangetest;

namespace {

// Starts a record off with an error in it. With a fresh record a reader that writes NoError and
// one that writes nothing look the same; with this one the first clears the error and the second
// leaves JsonKeyMissing standing.
KPallexError failedRecord()
{
    KPallexError error;
    error.setError(KPallexError::JsonKeyMissing, 3, QStringLiteral("earlier"));
    return error;
}

// Resolves a value item into a flat map of its members, nested objects included.
KPallexValueMap resolveAll(const ValueItem &item)
{
    KPallexValueMap out;
    // The function object captures itself by reference because it is also the second callback that
    // resolve needs for nested objects. A plain lambda could not name itself, so std::function it
    // is. The node callback holds the raw map pointer of its own level, so the map must stay alive
    // until resolve returns.
    std::function<void(const ValueItem &, KPallexValueMap *)> recurse =
        [&recurse](const ValueItem &inner, KPallexValueMap *map) {
            inner.resolve([map](const QSharedPointer<KPallexValue> &node,
                                const QString &key) { map->insert(key, node); },
                          recurse);
        };
    recurse(item, &out);
    return out;
}

// The bytes come from the protoc program and a text fixture, not from the generated classes the
// models use, so a model that mixes up two fields shows up as a wrong value. Each text and number
// in the fixture is therefore checked one by one.
TEST(ProtobufVersionResponse, ReadsAProbeAnswerThatProtocEncoded)
{
    ProtobufVersionResponse response;
    KPallexError error = failedRecord();
    response.initVersionResponse(encodeFixture("GetVersionResponse", "probe_full"), &error);
    // A good parse and the readers leave the record alone.
    EXPECT_EQ(error.code(), KPallexError::JsonKeyMissing);
    EXPECT_EQ(response.code(&error), 0);
    EXPECT_EQ(response.msg(&error), "ok");
    EXPECT_EQ(response.ver(&error), 42);
    EXPECT_EQ(response.retType(&error), 2);
    EXPECT_EQ(response.md5(&error), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(response.url(&error), "https://cdn.example/config/42");
    EXPECT_EQ(response.diffUrl(&error), "https://cdn.example/diff/41-42");
    EXPECT_EQ(response.diffPatch(&error), "bsdiff");
    EXPECT_EQ(response.diffVer(&error), 1);
    EXPECT_EQ(response.i18nVer(&error), 7);
    EXPECT_EQ(response.i18nMd5(&error), "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(response.i18nUrl(&error), "https://cdn.example/lang/7");
    EXPECT_EQ(response.i18nDiffUrl(&error), "https://cdn.example/lang/6-7");
    EXPECT_EQ(error.code(), KPallexError::JsonKeyMissing);
    EXPECT_FALSE(response.contentData(nullptr).isEmpty());
}

// Only the code is set, so the answer holds no data message at all. The readers must then fall
// back to 0, empty texts and empty lists without raising an error, which is what a bare 1110
// answer relies on.
TEST(ProtobufVersionResponse, ReadsDefaultsFromAnAnswerWithoutData)
{
    clientv3::GetVersionResponse message;
    message.set_code(1110);
    ProtobufVersionResponse response;
    KPallexError error;
    response.initVersionResponse(QByteArray::fromStdString(message.SerializeAsString()), &error);
    EXPECT_FALSE(error.hasError());
    EXPECT_EQ(response.code(&error), 1110);
    EXPECT_EQ(response.ver(&error), 0);
    EXPECT_EQ(response.retType(&error), 0);
    EXPECT_TRUE(response.url(&error).isEmpty());
    EXPECT_TRUE(response.groups(&error).isEmpty());
    EXPECT_TRUE(response.i18nItems(&error).isEmpty());
    EXPECT_TRUE(response.contentData(&error).isEmpty());
    EXPECT_TRUE(response.contentMd5(&error).isEmpty());
}

TEST(ProtobufVersionResponse, ReportsTruncatedGarbledAndNonUtf8BodiesAsParseErrors)
{
    const QByteArray good = encodeFixture("GetVersionResponse", "probe_full");
    clientv3::GetVersionResponse badText;
    badText.set_msg("ok");
    QByteArray nonUtf8 = QByteArray::fromStdString(badText.SerializeAsString());
    // The code is 0 and so is not written, which leaves msg as the only field and its text at the
    // end of the bytes. The overwritten byte is the k of "ok"; 0xff occurs nowhere in valid UTF-8,
    // and the runtime refuses such text in a proto3 string while the framing around it stays
    // intact.
    nonUtf8[nonUtf8.size() - 1] = '\xff';
    const struct
    {
        const char *name;
        QByteArray body;
    } cases[] = {
        {"truncated", good.left(good.size() - 3)},
        {"garbled", QByteArray("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 11)},
        {"invalid UTF-8 in msg", nonUtf8},
    };
    // In the garbled body all eleven bytes have the continuation bit set, while a varint has ten
    // bytes at most, so not even the first tag can be read. A failed parse reports its code alone,
    // with detail 0 and no text.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProtobufVersionResponse response;
        KPallexError error;
        response.initVersionResponse(c.body, &error);
        EXPECT_EQ(error.code(), KPallexError::ProtobufParseError);
        EXPECT_EQ(error.detail(), 0);
        EXPECT_TRUE(error.text().isEmpty());
    }
    // Zero bytes are a valid protobuf encoding, that of a message with no field set, so an empty
    // body is no parse error.
    ProtobufVersionResponse empty;
    KPallexError error;
    empty.initVersionResponse(QByteArray(), &error);
    EXPECT_FALSE(error.hasError());
}

// Walks the stored block the way a consumer does: groups, then sub-groups and modules, then
// values. The readers hand results back through out parameters, and the same variables are reused
// on the way down, so each check has to stand before the next read overwrites them.
TEST(ProtobufVersionResponse, ResolvesTheStoredBlockIntoGroupsModulesAndValues)
{
    ProtobufVersionResponse response;
    KPallexError error;
    response.initVersionData(encodeFixture("GetVersionData", "stored_block"), &error);
    ASSERT_FALSE(error.hasError());

    const QList<QSharedPointer<GroupItem>> groups = response.groups(&error);
    ASSERT_EQ(groups.size(), 1);
    qint64 id = 0;
    QString name;
    groups[0]->mgId(&id, &error);
    groups[0]->mgName(&name, &error);
    EXPECT_EQ(id, 10);
    EXPECT_EQ(name, "toolbar");

    QList<QSharedPointer<GroupItem>> sub;
    groups[0]->subGroups(&sub, &error);
    ASSERT_EQ(sub.size(), 1);
    sub[0]->mgId(&id, &error);
    EXPECT_EQ(id, 11);

    QList<QSharedPointer<ModuleItem>> modules;
    groups[0]->modules(&modules, &error);
    ASSERT_EQ(modules.size(), 2);
    // Starts as true so that the false expected of the first module proves that the reader wrote
    // to it. The second module then has to turn it back to true.
    bool filtered = true;
    qint64 start = 0, end = 0;
    modules[0]->id(&id, &error);
    modules[0]->isFiltered(&filtered, &error);
    modules[0]->effectiveTime(&start, &error);
    modules[0]->expireTime(&end, &error);
    EXPECT_EQ(id, 101);
    EXPECT_FALSE(filtered);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(end, 4102444800);
    modules[1]->isFiltered(&filtered, &error);
    EXPECT_TRUE(filtered);

    QSharedPointer<ValueItem> value;
    modules[0]->value(&value, &error);
    const KPallexValueMap values = resolveAll(*value);
    // Stops the test if a member is absent: the map is const, so indexing a missing key would give
    // a null pointer, and the next lines dereference it.
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values["size"]->type(), KPallexValue::Number);
    EXPECT_EQ(values["size"]->number(), 2.5);
    const KPallexValueList list = values["list"]->list();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->type(), KPallexValue::Number);
    EXPECT_EQ(list[1]->string(), "x");
    EXPECT_EQ(list[2]->type(), KPallexValue::Object);
    EXPECT_TRUE(list[2]->map()["c"]->boolValue());

    // A null member is still inserted, as a Bool node holding false.
    groups[0]->mgValue(&value, &error);
    const KPallexValueMap groupValues = resolveAll(*value);
    ASSERT_TRUE(groupValues.contains("nothing"));
    EXPECT_EQ(groupValues["nothing"]->type(), KPallexValue::Bool);
    EXPECT_FALSE(groupValues["nothing"]->boolValue());

    // A module without a value gives an item over an empty Struct.
    modules[1]->value(&value, &error);
    EXPECT_TRUE(resolveAll(*value).isEmpty());
    EXPECT_FALSE(error.hasError());
    EXPECT_EQ(response.contentMd5(&error).size(), 32);
}

// The three places a group can come from get the ids 1, 2 and 3, so the id that is read back tells
// which one was used. The block is loaded into the same response after the answer and takes
// precedence over it.
TEST(ProtobufVersionResponse, PrefersTheStoredBlocksContentAndIgnoresFull)
{
    clientv3::GetVersionResponse answer;
    answer.mutable_data()->add_content()->set_mg_id(1);
    clientv3::GetVersionData block;
    block.add_content()->set_mg_id(2);
    clientv3::GetVersionData fullOnly;
    fullOnly.add_full()->set_mg_id(3);

    auto firstGroupId = [](ProtobufVersionResponse &response) {
        const auto groups = response.groups(nullptr);
        // Stays -1 when there is no group, an id that none of the messages uses.
        qint64 id = -1;
        if (!groups.isEmpty())
            groups[0]->mgId(&id, nullptr);
        return id;
    };
    ProtobufVersionResponse response;
    response.initVersionResponse(QByteArray::fromStdString(answer.SerializeAsString()), nullptr);
    EXPECT_EQ(firstGroupId(response), 1);
    response.initVersionData(QByteArray::fromStdString(block.SerializeAsString()), nullptr);
    EXPECT_EQ(firstGroupId(response), 2);

    // A new object, because the earlier response still holds content from its answer and its
    // block, and that would hide whether full is being read.
    ProtobufVersionResponse onlyFull;
    onlyFull.initVersionData(QByteArray::fromStdString(fullOnly.SerializeAsString()), nullptr);
    EXPECT_TRUE(onlyFull.groups(nullptr).isEmpty());
}

TEST(ProtobufIdsResponse, KeepsOrderDuplicatesAndExact64BitIds)
{
    ProtobufIdsResponse response;
    KPallexError error = failedRecord();
    response.init(encodeFixture("GetIDSResponse", "ids_answer"), &error);
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. A detour through
    // double would return 9007199254740992, so this id shows that the path is 64-bit integer
    // throughout. The repeated 5 and the -1 rule out sorting, removing duplicates and unsigned
    // reading.
    EXPECT_EQ(response.ids(&error), (QList<qint64>{5, 3, 5, -1, 9007199254740993LL}));
    EXPECT_FALSE(error.hasError()); // the readers write NoError
    EXPECT_EQ(response.ver(&error), 42);
    EXPECT_EQ(response.code(&error), 0);
}

TEST(ProtobufIdsResponse, ReadsUnpackedIdsAndSkipsUnknownFields)
{
    // data { ids: 7 ids: 8 (one tag each) ver: 3 }, then an unknown field 9 of the answer.
    const QByteArray data("\x08\x07\x08\x08\x10\x03", 6);
    // The tag 0x1a is field 3 with a length, here 6, which fits one byte because it is below 128.
    // The tag 0x48 is field 9 as a varint. Proto3 writers pack repeated numbers, but a parser has
    // to accept the unpacked form as well, and the runtime skips fields it does not know.
    const QByteArray body = QByteArray("\x1a") + char(data.size()) + data + QByteArray("\x48\x01");
    ProtobufIdsResponse response;
    KPallexError error;
    response.init(body, &error);
    EXPECT_FALSE(error.hasError());
    EXPECT_EQ(response.ids(&error), (QList<qint64>{7, 8}));
    EXPECT_EQ(response.ver(&error), 3);
}

// A second setFilters call adds to the first: hdid changes from abc to def while version survives.
// The integer 12 has to arrive as the text "12". The request is parsed back rather than compared
// byte by byte, since protobuf does not fix the order of map entries.
TEST(ProtobufIdsRequest, WritesFiltersAsTextsAndKeepsTheLaterValueOfAName)
{
    ProtobufIdsRequest request;
    request.setFilters({{"hdid", "abc"}, {"version", 12}});
    request.setFilters({{"hdid", "def"}});
    clientv3::GetIDSRequest parsed;
    ASSERT_TRUE(parsed.ParseFromString(request.data().toStdString()));
    EXPECT_EQ(parsed.filters().size(), 2u);
    EXPECT_EQ(parsed.filters().at("hdid"), "def");
    EXPECT_EQ(parsed.filters().at("version"), "12");
}

TEST(ProtobufLanguageModels, ReadTheLanguageProbeAndPackThatProtocEncoded)
{
    ProtobufLangVersionResponse probe;
    KPallexError error;
    probe.initLangVersionResponse(encodeFixture("GetI18nPackage", "lang_probe"), &error);
    EXPECT_FALSE(error.hasError());
    EXPECT_EQ(probe.i18nVer(&error), 8);
    EXPECT_EQ(probe.i18nMd5(&error), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(probe.i18nUrl(&error), "https://cdn.example/lang/8");
    EXPECT_TRUE(probe.i18nDiffUrl(&error).isEmpty());

    ProtobufI18nData pack;
    pack.init(encodeFixture("GetI18nData", "lang_pack"), &error);
    // Filled beforehand to show that translations merges into the map it is given: "other" is not
    // in the pack and stays, "save" is replaced and "title" is added.
    QVariantMap texts{{"other", "kept"}, {"save", "old"}};
    pack.translations(&texts, &error);
    EXPECT_EQ(texts, (QVariantMap{{"other", "kept"}, {"save", "Speichern"}, {"title", "Titel"}}));
}

// The first three factories answer an unknown mode with null, so their callers have to check
// before using the result. The language document factories have no such case: createI18nData gives
// a mode 2 model for JSON and even for 0 and 7.
TEST(ProtobufModelFactories, GiveNullForUnknownModesAndProtobufForLanguageDocuments)
{
    EXPECT_FALSE(createVersionResponse(0));
    EXPECT_FALSE(createIdsRequest(3));
    EXPECT_FALSE(createIdsResponse(-1));
    EXPECT_EQ(createVersionResponse(1)->mode(), 1);
    EXPECT_EQ(createVersionResponse(2)->mode(), 2);
    EXPECT_EQ(createIdsRequest(1)->mode(), 1);
    EXPECT_EQ(createIdsResponse(2)->mode(), 2);
    EXPECT_EQ(createLangVersionResponse()->mode(), 2);
    for (int mode : {0, 1, 2, 7})
        EXPECT_EQ(createI18nData(mode)->mode(), 2);
}

} // namespace
