/*
 * Asks the dynamic loader where the executable, the module holding this code and loaded libraries
 * lie, and opens, searches and closes libraries by handle. Loading and handle lookup take absolute
 * paths, the form the path functions deliver. The handle functions store a failure's text per
 * thread, and lastLibraryError() returns it. Success does not clear that text, so it says
 * something only right after a call that failed.
 */
#include "platform/Modules.h"

#include <climits>
#include <cstdlib>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace kplatform {

namespace {

thread_local std::string t_lastError;

// dlerror() hands out a message once and then forgets it, so its text is copied here before
// another loader call can replace it.
void setError(const char *fallback)
{
    const char *text = ::dlerror();
    t_lastError = text ? text : fallback;
}

std::string baseName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The loader keeps the names it was given; a relative one is made absolute so that callers can
// always cut a folder from it.
std::string absolutePath(const char *path)
{
    if (!path || !*path)
        return {};
    if (path[0] == '/')
        return path;
    // realpath starts from the current working directory and follows links, while an absolute name
    // is returned as the loader has it. A name that cannot be resolved gives an empty path.
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) ? std::string(resolved) : std::string();
}

// True means refused, with the reason stored. An empty path is refused too. dlopen would look for
// a bare name such as "libx.so" in its search folders.
bool refuseRelative(const std::string &path)
{
    if (!path.empty() && path[0] == '/')
        return false;
    t_lastError = "refused to load a library by relative path: " + path;
    return true;
}

} // namespace

std::string hostExecutablePath()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    // readlink writes no terminating zero, so the length it returned bounds the string.
    return std::string(buffer, static_cast<size_t>(length));
}

std::string currentModulePath()
{
    Dl_info info{};
    link_map *object = nullptr;
    // The function's own address leads to the object it is linked into, be that a shared library
    // or the executable.
    if (::dladdr1(reinterpret_cast<void *>(&currentModulePath), &info,
                  reinterpret_cast<void **>(&object), RTLD_DL_LINKMAP) == 0 ||
        !object)
        return {};
    // The executable's entry has no name (dladdr would offer its argv[0] instead).
    if (!object->l_name || !*object->l_name)
        return hostExecutablePath();
    return absolutePath(object->l_name);
}

std::string loadedLibraryPath(const std::string &fileName)
{
    struct Search
    {
        const std::string *fileName;
        std::string found;
    } search{&fileName, {}};
    // The walk takes a plain C callback, so the search travels through the data pointer. Returning
    // 1 ends the walk at the first match, returning 0 goes on.
    dl_iterate_phdr(
        [](dl_phdr_info *object, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            if (!object->dlpi_name || !*object->dlpi_name)
                return 0;
            const std::string path = absolutePath(object->dlpi_name);
            // The whole last component must match: "libx.so" does not find "libx.so.1".
            if (baseName(path) != *s->fileName)
                return 0;
            s->found = path;
            return 1;
        },
        &search);
    return search.found;
}

void *loadLibrary(const std::string &absolutePath)
{
    if (refuseRelative(absolutePath))
        return nullptr;
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the library's symbols out of the lookups of libraries loaded later.
    void *handle = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        setError("dlopen failed");
    return handle;
}

// The caller must not pass this handle to unloadLibrary(): that would drop a reference another
// owner counts on.
void *loadedLibraryHandle(const std::string &absolutePath)
{
    if (refuseRelative(absolutePath))
        return nullptr;
    void *handle = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
        setError("library not loaded");
        return nullptr;
    }
    // RTLD_NOLOAD still counts a reference; give it back so the handle stays borrowed. The
    // library remains loaded by whoever loaded it.
    ::dlclose(handle);
    return handle;
}

void *resolveSymbol(void *handle, const char *name)
{
    if (!handle || !name) {
        t_lastError = "no library or no symbol name";
        return nullptr;
    }
    ::dlerror();
    // Any older message was dropped just above, so a failure reports this lookup. A symbol whose
    // address is null counts as not found.
    void *symbol = ::dlsym(handle, name);
    if (!symbol)
        setError("symbol not found");
    return symbol;
}

void unloadLibrary(void *handle)
{
    if (handle && ::dlclose(handle) != 0)
        setError("dlclose failed");
}

std::string lastLibraryError()
{
    return t_lastError;
}

} // namespace kplatform
