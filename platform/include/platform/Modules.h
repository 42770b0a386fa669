#pragma once
// Module paths and run-time library loading (GetModuleFileName, GetModuleHandle, LoadLibrary).
#include <string>

namespace kplatform {

// The file of the shared object (or executable) that holds this code.
std::string currentModulePath();
// The running executable.
std::string hostExecutablePath();
// The full path of a library loaded in this process whose file name is `fileName`
// (e.g. "libvodizod.so"), or an empty text.
std::string loadedLibraryPath(const std::string &fileName);

// Loads by absolute path only; a relative path is refused (never resolved against the working
// folder or the loader's search path). Returns null on failure. Each successful load is paired
// with an unloadLibrary.
void *loadLibrary(const std::string &absolutePath);
// The handle of a library already loaded from that path, without loading it (RTLD_NOLOAD).
// Like GetModuleHandle the handle is borrowed: it takes no reference and is not unloaded.
void *loadedLibraryHandle(const std::string &absolutePath);
void *resolveSymbol(void *handle, const char *name);
void unloadLibrary(void *handle);
// The failure of this thread's latest call above.
std::string lastLibraryError();

} // namespace kplatform
