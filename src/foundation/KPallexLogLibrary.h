#pragma once
// The holder of the host's log library. The process-wide instance searches for the installation
// folder and loads the library on first use, once: a failed load is not retried, and every later
// line of the process is then dropped. The library is loaded only by its absolute path in the
// installation folder, never by bare name. Standard strings only.
#include "foundation/KPallexInstallDir.h"

#include <string>

namespace KPallexLogBridge {

class LogLibrary
{
public:
    // The process-wide holder, built on the first call (thread-safe) and released at unload.
    static LogLibrary &instance();

    // Searches the given sources and loads the library found there.
    explicit LogLibrary(const InstallDirSources &sources);
    ~LogLibrary();
    LogLibrary(const LogLibrary &) = delete;
    LogLibrary &operator=(const LogLibrary &) = delete;

    // The library's ten entry points, each looked up by its own name; a missing one stays null.
    // Only writeMsg is ever called: the others (log name, mode, level, save path, ...) are the
    // host's to use.
    enum EntryPoint
    {
        ExplicitDefineLogName,
        ExplicitDefineLogMode,
        ExplicitDefineLogLevel,
        ExplicitDefineProductNameForLogPath,
        GetZebLogSavePath,
        OnAboutToQuit,
        CanWrite,
        WriteMsg,
        WriteMsgFmt,
        WriteMsgFmtW,
        EntryPointCount
    };
    static const char *entryPointName(EntryPoint entry);

    bool isLoaded() const { return m_module != nullptr; }
    bool hasEntryPoint(EntryPoint entry) const { return m_entryPoints[entry] != nullptr; }
    // Hands one line to the library; does nothing when it is not loaded. Safe from any thread:
    // the library serialises its own writes.
    void writeMsg(const std::u16string &level, const std::u16string &tag,
                  const std::u16string &message) const;

private:
    using WriteMsgFunction = void (*)(const char16_t *level, const char16_t *tag,
                                      const char16_t *message);

    void *m_module = nullptr;
    void *m_entryPoints[EntryPointCount] = {};
};

void writeLogError(const std::u16string &tag, const std::u16string &message);
void writeLogInfo(const std::u16string &tag, const std::u16string &message);

} // namespace KPallexLogBridge
