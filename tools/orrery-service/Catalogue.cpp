/*
 * Answers requests for a project's configuration versions, language packs, the patches between
 * them and its settings from a folder of published files. Both kinds of document go through
 * load(), which finds the file for a version, looks it up in the cache by path, write time, size
 * and format, and otherwise parses and serializes it. A patch is made from two loaded documents
 * and cached by their MD5 sums. One mutex guards both caches but is held only to look up or
 * insert, so two threads may build the same entry at once and the later insert stays. Settings are
 * read again on each call.
 */
#include "Catalogue.h"

#include "Crypto.h"
#include "JsonText.h"
#include "Patcher.h"
#include "base.pb.h"
#include "version.pb.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace orrery {
namespace fs = std::filesystem;

namespace {

// Bounds the caches; a test run publishes a handful of versions.
constexpr size_t kCacheLimit = 16;

// Published forms, in the order they are looked for: protobuf text format, JSON, and the bytes
// to send as they are (for documents of an exact size or malformed on purpose).
const char *const kExtensions[] = {".txtpb", ".json", ".bin"};

// Lists the versions published in a folder in ascending order, without duplicates. A folder that
// cannot be opened gives an empty list, because the error code keeps the iterator from throwing.
std::vector<int64_t> versionsIn(const fs::path &dir)
{
    std::vector<int64_t> versions;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(dir, error)) {
        const std::string extension = entry.path().extension().string();
        const std::string stem = entry.path().stem().string();
        // Only names made of digits with a known extension count, which passes over project.json
        // and the lang folder. At 18 digits the largest number is 999999999999999999, which fits
        // int64_t, so std::stoll cannot throw.
        if (std::find(std::begin(kExtensions), std::end(kExtensions), extension) ==
                std::end(kExtensions) ||
            stem.empty() || stem.size() > 18 ||
            !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const int64_t version = std::stoll(stem);
        if (version > 0)
            versions.push_back(version);
    }
    std::sort(versions.begin(), versions.end());
    // unique() drops only neighbours, so the sort has to come first. Duplicates arise when a
    // version has several forms: 3.json and 3.bin give one 3.
    versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
    return versions;
}

// The first extension that exists wins, so 5.txtpb hides 5.json. With no file at all the path is
// empty, which load() notices when it asks for the write time.
fs::path documentPath(const fs::path &dir, int64_t version)
{
    for (const char *extension : kExtensions) {
        const fs::path path = dir / (std::to_string(version) + extension);
        std::error_code missing;
        if (fs::exists(path, missing))
            return path;
    }
    return {};
}

// A file that cannot be opened reads as empty text, with no separate error.
std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Anything but .json is taken as text format, so load() has to handle .bin before it gets here.
bool parsePublished(const fs::path &path, google::protobuf::Message *message)
{
    const std::string text = readAll(path);
    if (path.extension() == ".json")
        return google::protobuf::util::JsonStringToMessage(text, message).ok();
    return google::protobuf::TextFormat::ParseFromString(text, message);
}

// Map entries sorted, so the bytes of a version, and the patches between versions, do not
// change from one run of the service to the next.
std::string deterministicBytes(const google::protobuf::Message &message)
{
    std::string bytes;
    {
        // The streams hand back unused buffer space only when they are destroyed, so this scope
        // must close before bytes is used; until then the string may have extra bytes at its end.
        google::protobuf::io::StringOutputStream stream(&bytes);
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.SetSerializationDeterministic(true);
        message.SerializeToCodedStream(&coded);
    }
    return bytes;
}

// Empties the whole cache once it is full rather than choosing an entry. Called under the mutex
// right before an insert, it keeps each cache at 16 entries or fewer. Documents already handed out
// live on through their shared pointers.
template <typename Map> void bound(Map &cache)
{
    if (cache.size() >= kCacheLimit)
        cache.clear();
}

} // namespace

Catalogue::Catalogue(fs::path root) : m_root(std::move(root)) {}

fs::path Catalogue::projectDir(int64_t project) const
{
    return m_root / std::to_string(project);
}

std::vector<int64_t> Catalogue::configVersions(int64_t project) const
{
    return versionsIn(projectDir(project));
}

std::vector<int64_t> Catalogue::langVersions(int64_t project, const std::string &language) const
{
    return versionsIn(projectDir(project) / "lang" / language);
}

// Returns null when the version has no file or its text does not parse. pack selects the message
// type; for a pack the format enters only the cache key.
std::shared_ptr<const Document> Catalogue::load(const fs::path &dir, int64_t version, bool pack,
                                                Format format)
{
    const fs::path path = documentPath(dir, version);
    std::error_code error;
    const auto stamp = fs::last_write_time(path, error);
    if (error)
        return nullptr;
    const auto size = fs::file_size(path, error);
    // A file published again under the same name gets a new key once its write time or size
    // differs, so no explicit invalidation is needed; the old entry stays until bound() clears the
    // cache.
    const std::string key = path.string() + '|' + std::to_string(stamp.time_since_epoch().count()) +
                            '|' + std::to_string(size) + '|' +
                            (format == Format::Json ? "json" : "pb");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_documents.find(key);
        if (it != m_documents.end())
            return it->second;
    }

    // Parsing runs without the lock, so a slow document does not hold up requests for cached ones.
    auto document = std::make_shared<Document>();
    if (path.extension() == ".bin") {
        document->bytes = readAll(path);
    } else if (pack) {
        clientv3::GetI18nData data;
        if (!parsePublished(path, &data))
            return nullptr;
        // Language packs exist only in protobuf form.
        document->bytes = deterministicBytes(data);
    } else {
        clientv3::GetVersionData data;
        if (!parsePublished(path, &data))
            return nullptr;
        // The file name decides the version: 12.json is served with 12 whatever the file itself
        // says. A .bin file does not get this correction.
        data.set_ver(version);
        document->bytes = format == Format::Json ? protocolJson(data) : deterministicBytes(data);
    }
    // Taken over the final bytes, as patch() uses the sum to identify the content.
    document->md5 = md5Hex(document->bytes);

    std::lock_guard<std::mutex> lock(m_mutex);
    bound(m_documents);
    m_documents[key] = document;
    return document;
}

std::shared_ptr<const Document> Catalogue::configDocument(int64_t project, int64_t version,
                                                          Format format)
{
    return load(projectDir(project), version, false, format);
}

std::shared_ptr<const Document> Catalogue::langPack(int64_t project, const std::string &language,
                                                    int64_t version)
{
    return load(projectDir(project) / "lang" / language, version, true, Format::Protobuf);
}

// Returns null if either document is missing or no patch could be made. A failure is not cached,
// so the next request tries again.
std::shared_ptr<const std::string> Catalogue::patch(const std::shared_ptr<const Document> &from,
                                                    const std::shared_ptr<const Document> &to)
{
    if (!from || !to)
        return nullptr;
    // Both sums have the same fixed length, so they need no separator. Their order matters: the
    // patch from 1 to 2 and the one from 2 to 1 have different keys. Equal content shares a patch,
    // whichever project it came from.
    const std::string key = from->md5 + to->md5;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_patches.find(key);
        if (it != m_patches.end())
            return it->second;
    }
    auto made = makePatch(from->bytes, to->bytes);
    if (!made)
        return nullptr;
    auto bytes = std::make_shared<const std::string>(std::move(*made));
    std::lock_guard<std::mutex> lock(m_mutex);
    bound(m_patches);
    m_patches[key] = bytes;
    return bytes;
}

std::shared_ptr<const std::string> Catalogue::configPatch(int64_t project, int64_t from, int64_t to,
                                                          Format format)
{
    // Both sides use the same format, because the patch is made between serialized bytes; the old
    // version must therefore still be published.
    return patch(configDocument(project, from, format), configDocument(project, to, format));
}

std::shared_ptr<const std::string>
Catalogue::langPatch(int64_t project, const std::string &language, int64_t from, int64_t to)
{
    return patch(langPack(project, language, from), langPack(project, language, to));
}

// Without a readable JSON object the defaults hold: answers encrypted and no rules.
ProjectSettings Catalogue::settings(int64_t project) const
{
    ProjectSettings settings;
    const auto object = parseJsonObject(readAll(projectDir(project) / "project.json"));
    if (!object)
        return settings;
    settings.encryptAnswers = memberBool(*object, "encryptAnswers", true);
    const auto rules = object->fields().find("rules");
    if (rules == object->fields().end())
        return settings;
    // Protobuf's accessors return an empty default for a value of another type, so "rules" that is
    // not a list gives no rules, and an entry that is not an object becomes a rule without ids or
    // conditions.
    for (const auto &value : rules->second.list_value().values()) {
        IdsRule rule;
        const auto &fields = value.struct_value().fields();
        if (const auto ids = fields.find("ids"); ids != fields.end()) {
            // JSON numbers are held as double, so ids are exact up to 2^53; a fraction is cut off.
            for (const auto &id : ids->second.list_value().values())
                rule.ids.push_back(static_cast<int64_t>(id.number_value()));
        }
        if (const auto match = fields.find("match"); match != fields.end()) {
            for (const auto &[name, accepted] : match->second.struct_value().fields()) {
                // Creates the condition even if its list turns out empty, so it stays part of the
                // rule.
                auto &values = rule.match[name];
                if (accepted.has_list_value()) {
                    for (const auto &one : accepted.list_value().values())
                        values.push_back(one.string_value());
                } else {
                    // A single text is short for a list of one: "region": "eu" gives the same as
                    // "region": ["eu"].
                    values.push_back(accepted.string_value());
                }
            }
        }
        settings.rules.push_back(std::move(rule));
    }
    return settings;
}

} // namespace orrery
