#include "foundation/KPallexLogLibrary.h"

#include <platform/Modules.h>

namespace KPallexLogBridge {

const char *LogLibrary::entryPointName(EntryPoint entry)
{
    static const char *const names[EntryPointCount] = {
        "explicitDefineLogName",
        "explicitDefineLogMode",
        "explicitDefineLogLevel",
        "explicitDefineProductNameForLogPath",
        "getZebLogSavePath",
        "onAboutToQuit",
        "canWrite",
        "writeMsg",
        "writeMsgFmt",
        "writeMsgFmtW",
    };
    return names[entry];
}

LogLibrary &LogLibrary::instance()
{
    static LogLibrary library(systemInstallDirSources());
    return library;
}

LogLibrary::LogLibrary(const InstallDirSources &sources)
{
    const std::string folder = findInstallDir(sources);
    if (folder.empty())
        return;
    const std::string path = folder + '/' + kLogLibraryFile;
    if (!fileExists(path))
        return;
    m_module = kplatform::loadLibrary(path);
    if (!m_module)
        return;
    for (int entry = 0; entry < EntryPointCount; ++entry)
        m_entryPoints[entry] =
            kplatform::resolveSymbol(m_module, entryPointName(static_cast<EntryPoint>(entry)));
}

LogLibrary::~LogLibrary()
{
    if (m_module)
        kplatform::unloadLibrary(m_module);
}

void LogLibrary::writeMsg(const std::u16string &level, const std::u16string &tag,
                          const std::u16string &message) const
{
    if (const auto write = reinterpret_cast<WriteMsgFunction>(m_entryPoints[WriteMsg]))
        write(level.c_str(), tag.c_str(), message.c_str());
}

void writeLogError(const std::u16string &tag, const std::u16string &message)
{
    static const std::u16string level = u"Error";
    LogLibrary::instance().writeMsg(level, tag, message);
}

void writeLogInfo(const std::u16string &tag, const std::u16string &message)
{
    static const std::u16string level = u"Info";
    LogLibrary::instance().writeMsg(level, tag, message);
}

} // namespace KPallexLogBridge
