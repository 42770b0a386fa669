#pragma once
#include <string>

namespace kplatform {

// MoveFileEx with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH: the source is flushed to
// disk, then renamed over the target, then the folder is flushed. The target is either the old
// file or the new one, whole, whatever happens meanwhile. Both must lie on one file system (as
// on Windows without MOVEFILE_COPY_ALLOWED). On failure nothing moved; `error` gets a text and
// `errorCode` the errno (the number a caller reports where Windows gives GetLastError).
bool replaceFile(const std::string &source, const std::string &target, std::string *error = nullptr,
                 int *errorCode = nullptr);

// Flushes a written file to disk (before it is renamed into place).
bool flushFile(const std::string &path);

} // namespace kplatform
