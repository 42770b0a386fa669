#pragma once
// The search for the host's installation folder, from which alone the host's log library is
// loaded. Standard strings only; paths are the platform's (UTF-8) file names. A folder counts
// only when it holds the host's marker file.
#include <functional>
#include <string>

namespace KPallexLogBridge {

constexpr char kLogLibraryFile[] = "libzeblog64.so";
constexpr char kMarkerFile[] = "libzeb.so";

// Where the search looks; the system's by default, other folders in tests.
struct InstallDirSources
{
    // The running executable's full path.
    std::function<std::string()> executablePath;
    // The full path of a loaded library with that file name, or an empty text.
    std::function<std::string(const std::string &fileName)> loadedLibraryPath;
};

InstallDirSources systemInstallDirSources();

// The path cut before its last separator; a path without one is taken whole.
std::string folderOf(const std::string &path);
bool fileExists(const std::string &path);
bool holdsMarker(const std::string &folder);

// The folder of the host executable.
std::string moduleDirectory(const InstallDirSources &sources);
// The folder of the first loaded host library (vodizod, wisp, tolk) that holds the marker.
std::string findInstallDirFromModules(const InstallDirSources &sources);
// A text value under HKEY_CURRENT_USER, else (only when that key does not exist)
// HKEY_LOCAL_MACHINE; empty when absent or not text. Read whole, whatever its length.
std::string readRegistryString(const std::string &keyPath, const std::string &valueName);
// The executable's folder, else a loaded host library's folder, else "InstallRoot" of
// Software\Halvern\Vivura\6.0\Common + "/diziro6"; each only when it holds the marker. Empty
// when none does. No trailing separator.
std::string findInstallDir(const InstallDirSources &sources);

} // namespace KPallexLogBridge
