#pragma once
#include <string>

namespace kplatform {

// MoveFileEx with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH: the source is flushed to
// disk, then renamed over the target, then the folder is flushed. The target is either the old
// file or the new one, whole, whatever happens meanwhile.
bool replaceFile(const std::string &source, const std::string &target, std::string *error = nullptr);

// Flushes a written file to disk (before it is renamed into place).
bool flushFile(const std::string &path);

} // namespace kplatform
