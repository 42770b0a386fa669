#include "HostModule.h"

#include <QDir>
#include <QFile>
#include <QVersionNumber>

#include <platform/Modules.h>

namespace {

const char modulePrefix[] = "kpallex_";

// The folder of the newest module version, with its version text.
QString newestModuleFolder(const QString &hostDir, QString *version)
{
    QVersionNumber best;
    QString bestName;
    const QStringList folders = QDir(hostDir).entryList(
        {QLatin1String(modulePrefix) + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : folders) {
        const QString text = name.mid(int(sizeof(modulePrefix)) - 1);
        int suffix = 0;
        const QVersionNumber number = QVersionNumber::fromString(text, &suffix);
        if (number.isNull() || suffix != text.size() || number <= best)
            continue;
        best = number;
        bestName = name;
    }
    if (bestName.isEmpty())
        return QString();
    *version = best.toString();
    return QDir(hostDir).absoluteFilePath(bestName);
}

} // namespace

bool HostModule::load(const QString &hostDir)
{
    const QString folder = newestModuleFolder(hostDir, &m_folderVersion);
    if (folder.isEmpty()) {
        m_error = QStringLiteral("no kpallex_<version> folder in ") + hostDir;
        return false;
    }
    m_path = folder + QStringLiteral("/libkpallex.so");
    // The suite keeps its add-ons loaded for the life of the process.
    void *handle = kplatform::loadLibrary(QFile::encodeName(m_path).toStdString());
    if (handle == nullptr) {
        m_error = QString::fromStdString(kplatform::lastLibraryError());
        return false;
    }
    const auto entry = [handle](const char *name) {
        return kplatform::resolveSymbol(handle, name);
    };
    m_getManager = reinterpret_cast<GetManager>(entry("GetKPallexManagerInstance"));
    m_supportProject = reinterpret_cast<SupportProject>(entry("supportProject"));
    // getVersion is a C++ function; the host finds it under its decorated name.
    m_getVersion = reinterpret_cast<GetVersion>(entry("_Z10getVersionv"));
    if (m_getManager == nullptr || m_supportProject == nullptr || m_getVersion == nullptr) {
        m_error = QStringLiteral("the module lacks an entry point: ") + m_path;
        m_getManager = nullptr;
        m_supportProject = nullptr;
        m_getVersion = nullptr;
        return false;
    }
    return true;
}

KPallexManager *HostModule::manager() const
{
    return m_getManager ? m_getManager() : nullptr;
}

bool HostModule::supportProject(qint64 projectId) const
{
    return m_supportProject && m_supportProject(projectId);
}

QString HostModule::version() const
{
    return m_getVersion ? m_getVersion() : QString();
}
