#pragma once
// Folders and files of what the module stores: the user's alone whatever the umask (folders
// 0700, files 0600), and never reached through a link planted at one of their names.
#include <string>

namespace kplatform {

// Makes the folder and its missing parents, each made 0700. The folder itself is narrowed to
// 0700 when it is wider (parents that were there are left as they are). False when the folder
// is not there afterwards.
bool makePrivateFolder(const std::string &path);

// Narrows an existing file to 0600 where it is wider. A link at its name is left to whoever
// made it, and so is a missing file.
void narrowPrivateFile(const std::string &path);

// Creates the file afresh for writing, 0600: what lay at the name (a leftover of a crash, a
// link) is removed first, itself and not what it names, and the name is then opened as
// openNewPrivateFile does. An open descriptor, or -1 with errno set.
int createPrivateFile(const std::string &path);

// Opens a new file for writing, 0600, with O_CREAT | O_EXCL | O_NOFOLLOW: anything at the name,
// a link too, makes it fail (EEXIST), so that nothing outside is written. An open descriptor, or
// -1 with errno set.
int openNewPrivateFile(const std::string &path);

// Opens an existing file for reading without following a link at its name (ELOOP); a folder
// is refused (EISDIR). An open descriptor, or -1 with errno set.
int openPrivateFileForReading(const std::string &path);

// Removes a link that lies at the name, not what it names. False when a link is still there.
bool removeLinkAt(const std::string &path);

} // namespace kplatform
