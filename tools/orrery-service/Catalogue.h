#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orrery {

// The protocol mode a client asks for: "format_type" 0 is JSON, anything else protobuf.
enum class Format
{
    Protobuf,
    Json
};

// One published document in the bytes the client receives after decryption and inflation.
struct Document
{
    std::string bytes;
    std::string md5;
};

// An ids rule: its ids go to every client whose filters match all its conditions. A condition
// names a filter and the accepted values; "*" accepts any non-empty value.
struct IdsRule
{
    std::vector<int64_t> ids;
    std::map<std::string, std::vector<std::string>> match;
};

struct ProjectSettings
{
    bool encryptAnswers = true;
    std::vector<IdsRule> rules;
};

// The published folder, read on demand so that tests may publish while the service runs:
//   <root>/<project>/<version>.txtpb|.json|.bin      GetVersionData, one file per version
//   <root>/<project>/lang/<language>/<version>.txtpb|.json|.bin   GetI18nData, one per version
//   <root>/<project>/project.json                    {"encryptAnswers": bool, "rules": [...]}
// A .bin file is sent as it is, in either protocol mode. Parsed documents and made patches are
// cached by file identity.
class Catalogue
{
public:
    explicit Catalogue(std::filesystem::path root);

    std::vector<int64_t> configVersions(int64_t project) const;
    std::vector<int64_t> langVersions(int64_t project, const std::string &language) const;

    std::shared_ptr<const Document> configDocument(int64_t project, int64_t version, Format format);
    std::shared_ptr<const Document> langPack(int64_t project, const std::string &language,
                                             int64_t version);
    std::shared_ptr<const std::string> configPatch(int64_t project, int64_t from, int64_t to,
                                                   Format format);
    std::shared_ptr<const std::string> langPatch(int64_t project, const std::string &language,
                                                 int64_t from, int64_t to);

    ProjectSettings settings(int64_t project) const;

private:
    std::filesystem::path projectDir(int64_t project) const;
    std::shared_ptr<const Document> load(const std::filesystem::path &dir, int64_t version,
                                         bool pack, Format format);
    std::shared_ptr<const std::string> patch(const std::shared_ptr<const Document> &from,
                                             const std::shared_ptr<const Document> &to);

    const std::filesystem::path m_root;
    std::mutex m_mutex; // guards both caches
    std::map<std::string, std::shared_ptr<const Document>> m_documents;
    std::map<std::string, std::shared_ptr<const std::string>> m_patches;
};

} // namespace orrery
