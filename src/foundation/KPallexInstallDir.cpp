#include "foundation/KPallexInstallDir.h"

#include <platform/Modules.h>
#include <platform/Registry.h>

#include <sys/stat.h>

namespace KPallexLogBridge {

namespace {

constexpr char kSeparator = '/';
constexpr const char *kHostLibraries[] = {"libvodizod.so", "libwisp.so", "libtolk.so"};
constexpr char kCommonKey[] = "Software\\Halvern\\Vivura\\6.0\\Common";
constexpr char kInstallRootValue[] = "InstallRoot";
constexpr char kInstallRootSubfolder[] = "diziro6";

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// Registry texts are UTF-16; file names here are UTF-8. An unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(const std::u16string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
            text[i + 1] <= 0xdfff) {
            c = 0x10000 + ((c - 0xd800) << 10) + (char32_t(text[i + 1]) - 0xdc00);
            ++i;
        } else if (c >= 0xd800 && c <= 0xdfff) {
            c = 0xfffd;
        }
        appendUtf8(out, c);
    }
    return out;
}

} // namespace

InstallDirSources systemInstallDirSources()
{
    return {&kplatform::hostExecutablePath, &kplatform::loadedLibraryPath};
}

std::string folderOf(const std::string &path)
{
    const size_t last = path.rfind(kSeparator);
    return last == std::string::npos ? path : path.substr(0, last);
}

bool fileExists(const std::string &path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0;
}

bool holdsMarker(const std::string &folder)
{
    return fileExists(folder + kSeparator + kMarkerFile);
}

std::string moduleDirectory(const InstallDirSources &sources)
{
    const std::string executable = sources.executablePath ? sources.executablePath() : "";
    return executable.empty() ? std::string() : folderOf(executable);
}

std::string findInstallDirFromModules(const InstallDirSources &sources)
{
    if (!sources.loadedLibraryPath)
        return {};
    for (const char *library : kHostLibraries) {
        const std::string path = sources.loadedLibraryPath(library);
        if (path.empty())
            continue;
        const std::string folder = folderOf(path);
        if (holdsMarker(folder))
            return folder;
    }
    return {};
}

std::string readRegistryString(const std::string &keyPath, const std::string &valueName)
{
    kplatform::RegistryKey key(kplatform::RegistryHive::CurrentUser, keyPath);
    if (!key.exists())
        key = kplatform::RegistryKey(kplatform::RegistryHive::LocalMachine, keyPath);
    if (!key.exists())
        return {};
    const std::optional<kplatform::RegistryValue> value = key.read(valueName);
    if (!value || value->type != kplatform::RegistryType::Text)
        return {};
    // The text ends at its first NUL, as a registry string does.
    const std::u16string &text = value->text;
    return utf8FromUtf16(text.substr(0, text.find(u'\0')));
}

std::string findInstallDir(const InstallDirSources &sources)
{
    const std::string executableFolder = moduleDirectory(sources);
    if (!executableFolder.empty() && holdsMarker(executableFolder))
        return executableFolder;
    const std::string libraryFolder = findInstallDirFromModules(sources);
    if (!libraryFolder.empty())
        return libraryFolder;
    const std::string root = readRegistryString(kCommonKey, kInstallRootValue);
    if (!root.empty()) {
        const std::string folder = root + kSeparator + kInstallRootSubfolder;
        if (holdsMarker(folder))
            return folder;
    }
    return {};
}

} // namespace KPallexLogBridge
