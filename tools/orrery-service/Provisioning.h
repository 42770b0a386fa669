#pragma once

#include <optional>
#include <string>

namespace orrery {

// The key material the module is provisioned with, read from the same file: the [keys] group
// of an INI file with skv, skvTest, responseKey, responseKeyTest and iv.
struct KeyMaterial
{
    std::string skv;
    std::string skvTest;
    std::string responseKey;
    std::string responseKeyTest;
    std::string iv;
};

// The set of keys a client chose by the "skv" it sent.
enum class KeySet
{
    Normal,
    Test
};

std::optional<KeyMaterial> readProvisioning(const std::string &path, std::string *error);

} // namespace orrery
