#include "exchange/KPallexProtobufTreeReader.h"

#include "exchange/KPallexValue.h"
#include "foundation/KPallexAside.h"
#include "store/KPallexDataImpl.h"

#include <google/protobuf/stubs/common.h>

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <future>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace protobuftree {

namespace {

enum WireType : quint32
{
    Varint = 0,
    Fixed64 = 1,
    Delimited = 2,
};

// The runtime refuses documents nested deeper than 100 messages; no configuration comes near
// this, and a deeper one goes the model path, which answers as the runtime does.
constexpr int kDeepestNesting = 64;

// A part read on a thread of its own holds at least this many bytes of the document: below it,
// starting the thread costs more than it saves.
constexpr qint64 kBytesPerPart = 512 * 1024;
constexpr unsigned kMostParts = 4;

// The runtime reads a value's varint in ten bytes at most and a tag's or a length's in five,
// however small the number: a longer one it refuses.
constexpr int kLongestValue = 10;
constexpr int kLongestTagOrLength = 5;

// The fields of the schema's messages that the reader takes.
namespace field {
// GetVersionData
constexpr quint32 kContent = 3;
// ModuleGroupItem
constexpr quint32 kGroupId = 1;
constexpr quint32 kGroupName = 2;
constexpr quint32 kSubGroups = 3;
constexpr quint32 kModules = 4;
constexpr quint32 kGroupValue = 5;
// ModuleItem
constexpr quint32 kModuleId = 1;
constexpr quint32 kModuleName = 2;
constexpr quint32 kEffectiveTime = 3;
constexpr quint32 kExpireTime = 4;
constexpr quint32 kModuleValue = 5;
constexpr quint32 kIsFiltered = 6;
// google.protobuf.Struct and its map entries
constexpr quint32 kStructFields = 1;
constexpr quint32 kEntryKey = 1;
constexpr quint32 kEntryValue = 2;
// google.protobuf.Value
constexpr quint32 kNullValue = 1;
constexpr quint32 kNumberValue = 2;
constexpr quint32 kStringValue = 3;
constexpr quint32 kBoolValue = 4;
constexpr quint32 kStructValue = 5;
constexpr quint32 kListValue = 6;
// google.protobuf.ListValue
constexpr quint32 kListValues = 1;
} // namespace field

// The bytes of one message; every read moves past what it read and fails on a short input.
class Cursor
{
public:
    Cursor() = default;
    Cursor(const char *begin, const char *end) : m_at(begin), m_end(end) {}

    bool atEnd() const { return m_at == m_end; }
    qint64 size() const { return m_end - m_at; }

    // Bits past the 64th are dropped as the runtime drops them.
    bool varint(quint64 *out, int longest = kLongestValue)
    {
        quint64 value = 0;
        for (int shift = 0; shift < 7 * longest && m_at != m_end; shift += 7) {
            const auto byte = static_cast<quint8>(*m_at++);
            if (shift < 64)
                value |= quint64(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) {
                *out = value;
                return true;
            }
        }
        return false;
    }

    bool tag(quint32 *number, quint32 *wireType)
    {
        quint64 tag = 0;
        // A tag beyond 32 bits is no tag the runtime reads.
        if (!varint(&tag, kLongestTagOrLength) || tag > 0xffffffffu)
            return false;
        *number = static_cast<quint32>(tag >> 3);
        *wireType = static_cast<quint32>(tag & 7);
        return true;
    }

    bool fixed64(quint64 *out)
    {
        if (m_end - m_at < 8)
            return false;
        *out = qFromLittleEndian<quint64>(m_at);
        m_at += 8;
        return true;
    }

    bool delimited(Cursor *inner)
    {
        quint64 length = 0;
        if (!varint(&length, kLongestTagOrLength) || length > quint64(m_end - m_at))
            return false;
        *inner = Cursor(m_at, m_at + length);
        m_at += length;
        return true;
    }

    // The next field, which must be the embedded message of that number.
    bool message(quint32 number, Cursor *inner)
    {
        quint32 read = 0;
        quint32 wireType = 0;
        return tag(&read, &wireType) && read == number && wireType == Delimited && delimited(inner);
    }

    // A string field: the runtime refuses one that is not well-formed UTF-8.
    bool text(std::string_view *out)
    {
        Cursor inner;
        if (!delimited(&inner))
            return false;
        *out = std::string_view(inner.m_at, static_cast<size_t>(inner.m_end - inner.m_at));
        return google::protobuf::internal::IsStructurallyValidUTF8(out->data(),
                                                                   static_cast<int>(out->size()));
    }

private:
    const char *m_at = nullptr;
    const char *m_end = nullptr;
};

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// One walk over one document. Every function returns false to decline; what it built is then
// dropped by its caller.
class TreeReader
{
public:
    explicit TreeReader(const KPallexIdSet &ids) : m_ids(ids) {}

    // One group of the document's content (depth 1).
    bool group(Cursor in, int depth, KPallexDataImpl *out);

private:
    // out stays null for a module that does not enter the tree.
    bool module(Cursor in, int depth, QSharedPointer<KPallexData> *out);
    // out null: the object is only checked, as the runtime checks it.
    bool object(Cursor in, int depth, KPallexValueMap *out);
    bool value(Cursor in, int depth, KPallexValue *out);
    bool list(Cursor in, int depth, KPallexValueList *out);
    // Member names repeat in every module: one text per name, shared by all of them.
    const QString &memberName(std::string_view name);

    const KPallexIdSet &m_ids;
    std::unordered_map<std::string_view, QString> m_names;
};

// The document's top level: the bytes of each content group in order, every other field
// checked as the runtime checks it.
bool contentGroups(Cursor in, std::vector<Cursor> *groups)
{
    while (!in.atEnd()) {
        quint32 number = 0;
        quint32 wireType = 0;
        if (!in.tag(&number, &wireType))
            return false;
        quint64 scalar = 0;
        std::string_view text;
        Cursor inner;
        switch (number) {
        case 1:  // ver
        case 2:  // ret_type
        case 8:  // diff_ver
        case 11: // i18n_ver
            if (wireType != Varint || !in.varint(&scalar))
                return false;
            break;
        case 4:  // md5
        case 5:  // diff_patch
        case 6:  // url
        case 7:  // diff_url
        case 12: // i18n_md5
        case 13: // i18n_url
        case 14: // i18n_diff_url
            if (wireType != Delimited || !in.text(&text))
                return false;
            break;
        case field::kContent:
            if (wireType != Delimited || !in.delimited(&inner))
                return false;
            groups->push_back(inner);
            break;
        default: // inline translations, the full block, fields of another schema
            return false;
        }
    }
    return true;
}

bool TreeReader::group(Cursor in, int depth, KPallexDataImpl *out)
{
    if (depth > kDeepestNesting)
        return false;
    quint64 id = 0;
    std::string_view name;
    QList<QSharedPointer<KPallexData>> subGroups;
    QList<QSharedPointer<KPallexData>> modules;
    Cursor values;
    bool hasValues = false;
    while (!in.atEnd()) {
        quint32 number = 0;
        quint32 wireType = 0;
        if (!in.tag(&number, &wireType))
            return false;
        const quint32 expected = number == field::kGroupId ? Varint : Delimited;
        if (wireType != expected)
            return false;
        Cursor inner;
        switch (number) {
        case field::kGroupId:
            if (!in.varint(&id))
                return false;
            break;
        case field::kGroupName:
            if (!in.text(&name))
                return false;
            break;
        case field::kSubGroups: {
            auto node = QSharedPointer<KPallexDataImpl>::create();
            if (!in.delimited(&inner) || !group(inner, depth + 1, node.data()))
                return false;
            subGroups.append(node);
            break;
        }
        case field::kModules: {
            QSharedPointer<KPallexData> node;
            if (!in.delimited(&inner) || !module(inner, depth + 1, &node))
                return false;
            if (node)
                modules.append(node);
            break;
        }
        case field::kGroupValue:
            // A second value would be merged into the first by the runtime.
            if (hasValues || !in.delimited(&values))
                return false;
            hasValues = true;
            break;
        default:
            return false;
        }
    }
    // Sub-groups before modules, each in document order, as the models hand them over.
    KPallexDataImpl node(static_cast<qint64>(id), toQString(name));
    for (const QSharedPointer<KPallexData> &child : qAsConst(subGroups))
        node.addChild(child);
    for (const QSharedPointer<KPallexData> &child : qAsConst(modules))
        node.addChild(child);
    if (hasValues) {
        KPallexValueMap members;
        if (!object(values, depth + 1, &members))
            return false;
        if (!members.isEmpty())
            node.setValues(members);
    }
    *out = node;
    return true;
}

bool TreeReader::module(Cursor in, int depth, QSharedPointer<KPallexData> *out)
{
    if (depth > kDeepestNesting)
        return false;
    quint64 id = 0;
    quint64 start = 0;
    quint64 end = 0;
    quint64 filtered = 0;
    std::string_view name;
    Cursor values;
    bool hasValues = false;
    while (!in.atEnd()) {
        quint32 number = 0;
        quint32 wireType = 0;
        if (!in.tag(&number, &wireType))
            return false;
        const bool delimitedField = number == field::kModuleName || number == field::kModuleValue;
        if (wireType != (delimitedField ? Delimited : Varint))
            return false;
        switch (number) {
        case field::kModuleId:
            if (!in.varint(&id))
                return false;
            break;
        case field::kModuleName:
            if (!in.text(&name))
                return false;
            break;
        case field::kEffectiveTime:
            if (!in.varint(&start))
                return false;
            break;
        case field::kExpireTime:
            if (!in.varint(&end))
                return false;
            break;
        case field::kModuleValue:
            if (hasValues || !in.delimited(&values))
                return false;
            hasValues = true;
            break;
        case field::kIsFiltered:
            if (!in.varint(&filtered))
                return false;
            break;
        default:
            return false;
        }
    }
    const auto moduleId = static_cast<qint64>(id);
    // A marked module enters the tree only when the ids name it; its value must still read.
    const bool enters = (filtered == 0 || m_ids.contains(moduleId)) && moduleId > 0;
    KPallexValueMap members;
    if (hasValues && !object(values, depth + 1, enters ? &members : nullptr))
        return false;
    if (!enters)
        return true;
    auto node = QSharedPointer<KPallexDataImpl>::create();
    node->setData(moduleId, toQString(name), static_cast<qint64>(start), static_cast<qint64>(end),
                  members, false);
    *out = node;
    return true;
}

bool TreeReader::object(Cursor in, int depth, KPallexValueMap *out)
{
    if (depth > kDeepestNesting)
        return false;
    while (!in.atEnd()) {
        Cursor entry;
        if (!in.message(field::kStructFields, &entry))
            return false;
        std::string_view name;
        Cursor member;
        bool hasName = false;
        bool hasMember = false;
        while (!entry.atEnd()) {
            quint32 number = 0;
            quint32 wireType = 0;
            if (!entry.tag(&number, &wireType) || wireType != Delimited)
                return false;
            if (number == field::kEntryKey && !hasName) {
                if (!entry.text(&name))
                    return false;
                hasName = true;
            } else if (number == field::kEntryValue && !hasMember) {
                if (!entry.delimited(&member))
                    return false;
                hasMember = true;
            } else {
                return false;
            }
        }
        // An entry without a value holds the empty value: a Bool node holding false. A later
        // entry of the same name replaces an earlier one, in the runtime's map as here.
        QSharedPointer<KPallexValue> node;
        if (out)
            node = QSharedPointer<KPallexValue>::create();
        if (hasMember && !value(member, depth + 2, node.data()))
            return false;
        if (out)
            out->insert(memberName(name), node);
    }
    return true;
}

bool TreeReader::value(Cursor in, int depth, KPallexValue *out)
{
    if (depth > kDeepestNesting)
        return false;
    bool hasKind = false;
    while (!in.atEnd()) {
        quint32 number = 0;
        quint32 wireType = 0;
        // A second kind would replace or merge into the first in the runtime.
        if (!in.tag(&number, &wireType) || hasKind)
            return false;
        hasKind = true;
        quint64 scalar = 0;
        std::string_view text;
        Cursor inner;
        switch (number) {
        case field::kNullValue: // leaves the node a Bool holding false
            if (wireType != Varint || !in.varint(&scalar))
                return false;
            break;
        case field::kNumberValue: {
            if (wireType != Fixed64 || !in.fixed64(&scalar))
                return false;
            double number = 0;
            std::memcpy(&number, &scalar, sizeof number);
            if (out)
                out->setNumber(number);
            break;
        }
        case field::kStringValue:
            if (wireType != Delimited || !in.text(&text))
                return false;
            if (out)
                out->setString(toQString(text));
            break;
        case field::kBoolValue:
            if (wireType != Varint || !in.varint(&scalar))
                return false;
            if (out)
                out->setBool(scalar != 0);
            break;
        case field::kStructValue: {
            KPallexValueMap members;
            if (wireType != Delimited || !in.delimited(&inner) ||
                !object(inner, depth + 1, out ? &members : nullptr))
                return false;
            if (out)
                out->setMap(members);
            break;
        }
        case field::kListValue: {
            KPallexValueList elements;
            if (wireType != Delimited || !in.delimited(&inner) ||
                !list(inner, depth + 1, out ? &elements : nullptr))
                return false;
            if (out)
                out->setList(elements);
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

bool TreeReader::list(Cursor in, int depth, KPallexValueList *out)
{
    if (depth > kDeepestNesting)
        return false;
    while (!in.atEnd()) {
        Cursor element;
        if (!in.message(field::kListValues, &element))
            return false;
        QSharedPointer<KPallexValue> node;
        if (out)
            node = QSharedPointer<KPallexValue>::create();
        if (!value(element, depth + 1, node.data()))
            return false;
        if (out)
            out->append(node);
    }
    return true;
}

const QString &TreeReader::memberName(std::string_view name)
{
    auto found = m_names.find(name);
    if (found == m_names.end())
        found = m_names.emplace(name, toQString(name)).first;
    return found->second;
}

// The groups [bounds[i], bounds[i + 1]) make part i; parts hold about as many bytes each. A
// small document, or one of a single group, is one part.
std::vector<size_t> partBounds(const std::vector<Cursor> &groups, qint64 documentBytes)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const qint64 byBytes = documentBytes / kBytesPerPart;
    // One part at least, even for a document of no group.
    const auto parts = static_cast<size_t>(std::max<qint64>(
        1, std::min({byBytes, qint64(std::min(cores, kMostParts)), qint64(groups.size())})));
    std::vector<size_t> bounds{0};
    qint64 done = 0;
    for (size_t i = 0; i < groups.size() && bounds.size() < parts; ++i) {
        done += groups[i].size();
        if (done * qint64(parts) >= documentBytes * qint64(bounds.size()))
            bounds.push_back(i + 1);
    }
    bounds.push_back(groups.size());
    return bounds;
}

} // namespace

bool readContent(const QByteArray &document, const KPallexIdSet &ids, KPallexDataImpl *root)
{
    if (!root)
        return false;
    std::vector<Cursor> content;
    if (!contentGroups(Cursor(document.constData(), document.constData() + document.size()),
                       &content))
        return false;
    // Groups share nothing, so parts of the document are read on threads of their own, each
    // into its own slots; the tree is put together in document order once all have finished.
    std::vector<QSharedPointer<KPallexData>> groups(content.size());
    const auto readPart = [&](size_t first, size_t end) {
        TreeReader reader(ids);
        for (size_t i = first; i < end; ++i) {
            auto node = QSharedPointer<KPallexDataImpl>::create();
            if (!reader.group(content[i], 1, node.data()))
                return false;
            groups[i] = node;
        }
        return true;
    };
    const std::vector<size_t> bounds = partBounds(content, document.size());
    std::vector<std::future<bool>> others;
    for (size_t part = 1; part + 1 < bounds.size(); ++part)
        others.push_back(startAside(readPart, bounds[part], bounds[part + 1]));
    bool read = readPart(bounds[0], bounds[1]);
    for (std::future<bool> &other : others)
        read = other.get() && read;
    if (!read)
        return false;
    for (const QSharedPointer<KPallexData> &group : groups)
        root->addChild(group);
    return true;
}

} // namespace protobuftree
