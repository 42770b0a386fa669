#include "Provisioning.h"

#include <fstream>

namespace orrery {
namespace {

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<KeyMaterial> readProvisioning(const std::string &path, std::string *error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the provisioning file " + path;
        return std::nullopt;
    }
    KeyMaterial keys;
    std::string group;
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        const auto equals = line.find('=');
        if (group != "keys" || equals == std::string::npos)
            continue;
        const std::string name = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (name == "skv")
            keys.skv = value;
        else if (name == "skvTest")
            keys.skvTest = value;
        else if (name == "responseKey")
            keys.responseKey = value;
        else if (name == "responseKeyTest")
            keys.responseKeyTest = value;
        else if (name == "iv")
            keys.iv = value;
    }
    // Values are never echoed: the message names only what is wrong.
    if (keys.responseKey.size() != 16 || keys.responseKeyTest.size() != 16 ||
        keys.iv.size() != 16 || keys.skv.empty()) {
        *error = "the provisioning file lacks skv or a 16-character responseKey, "
                 "responseKeyTest or iv";
        return std::nullopt;
    }
    return keys;
}

} // namespace orrery
