// A library the module-path tests load at run time.
#include <platform/Modules.h>

#include <cstring>
#include <string>

extern "C" __attribute__((visibility("default"))) int kpallex_probe_answer()
{
    return 42;
}

// Its own file, as the platform layer sees it from inside the library.
extern "C" __attribute__((visibility("default"))) void kpallex_probe_module_path(char *buffer,
                                                                                 size_t size)
{
    const std::string path = kplatform::currentModulePath();
    std::strncpy(buffer, path.c_str(), size - 1);
    buffer[size - 1] = '\0';
}
