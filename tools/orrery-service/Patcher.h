#pragma once

#include <optional>
#include <string>

namespace orrery {

// A BSDIFF40 patch from old to new, made by Debian's bsdiff program; nullopt when the program
// is missing or fails.
std::optional<std::string> makePatch(const std::string &oldData, const std::string &newData);

} // namespace orrery
