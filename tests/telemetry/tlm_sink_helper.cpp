// A process without the host library: it asks for the sink, posts, loads the host library given
// as its argument the way the host does, and posts again. Prints "ok" or what went wrong.
#include "telemetry/KPallexTlmSink.h"

#include <platform/Modules.h>

#include <cstdio>
#include <string>

namespace {

const char kEntry[] = "_vodizod_tlminfo_postGeneralEvent";

int fail(const char *reason)
{
    std::printf("%s\n", reason);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return fail("usage: kpallex_tlm_sink_helper <host library>");
    const std::string library = argv[1];
    if (kplatform::loadedLibraryHandle(library))
        return fail("the host library was loaded before the first event");
    if (resolvePostGeneralEvent())
        return fail("a sink was found before the host loaded its library");
    postTlmEvent(QStringLiteral("kpallex_before_load"), {{QStringLiteral("project_id"), "60"}}, 1);
    if (kplatform::loadedLibraryHandle(library))
        return fail("looking for the sink loaded the host library");

    void *loaded = kplatform::loadLibrary(library);
    if (!loaded)
        return fail("the host library did not load");
    if (reinterpret_cast<void *>(resolvePostGeneralEvent()) !=
        kplatform::resolveSymbol(loaded, kEntry))
        return fail("the sink was not found once the host library was loaded");
    postTlmEvent(QStringLiteral("kpallex_after_load"), {{QStringLiteral("project_id"), "60"}}, 1);
    std::printf("ok\n");
    return 0;
}
