#include "foundation/KPallexLogLibrary.h"

#include <platform/Modules.h>

namespace KPallexLogBridge {

namespace {

constexpr char kWriteMsgEntry[] = "writeMsg";

} // namespace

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
    // The library's other entry points (log name, mode, level, save path, ...) belong to the
    // host; the module only ever writes lines.
    m_writeMsg = reinterpret_cast<WriteMsg>(kplatform::resolveSymbol(m_module, kWriteMsgEntry));
}

LogLibrary::~LogLibrary()
{
    if (m_module)
        kplatform::unloadLibrary(m_module);
}

void LogLibrary::writeMsg(const std::u16string &level, const std::u16string &tag,
                          const std::u16string &message) const
{
    if (m_writeMsg)
        m_writeMsg(level.c_str(), tag.c_str(), message.c_str());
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
