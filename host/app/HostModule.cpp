#include "HostModule.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <algorithm>

#include <platform/Modules.h>

namespace {

const char modulePrefix[] = "kpallex_";

// "6.0.0" as its numbers; empty unless every dot-separated part is a number. (QVersionNumber's
// inline storage is miscompiled by g++ 12 at -O2, so the host keeps to plain lists.)
QList<int> versionParts(const QString &text)
{
    QList<int> parts;
    for (const QString &part : text.split(QLatin1Char('.'))) {
        bool ok = false;
        const int number = part.toInt(&ok);
        if (!ok || number < 0)
            return {};
        parts.append(number);
    }
    return parts;
}

// The folder of the newest module version, with its version text.
QString newestModuleFolder(const QString &hostDir, QString *version)
{
    QList<int> best;
    QString bestName;
    const QStringList folders = QDir(hostDir).entryList(
        {QLatin1String(modulePrefix) + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : folders) {
        const QList<int> parts = versionParts(name.mid(int(sizeof(modulePrefix)) - 1));
        if (parts.isEmpty() ||
            !std::lexicographical_compare(best.begin(), best.end(), parts.begin(), parts.end()))
            continue;
        best = parts;
        bestName = name;
    }
    if (bestName.isEmpty())
        return QString();
    *version = bestName.mid(int(sizeof(modulePrefix)) - 1);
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
    m_getAllFilters =
        reinterpret_cast<GetAllFilters>(entry("_ZN20KPallexCommonFilters13getAllFiltersEv"));
    m_getExtension = reinterpret_cast<GetExtensionJsApiObjFunction>(entry("GetExtensionJsApiObj"));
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

QVariantMap HostModule::attributes() const
{
    return m_getAllFilters ? m_getAllFilters() : QVariantMap();
}

JsExtensionFactory HostModule::extensionFactory() const
{
    return m_getExtension ? m_getExtension() : nullptr;
}
