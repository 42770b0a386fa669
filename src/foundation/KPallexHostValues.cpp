// The values the module asks of the host. Those asked more than once are taken on first use,
// under the thread-safe initialisation of function-local statics, and kept for the process.
#include "foundation/KPallexUtils.h"

#include <platform/Modules.h>
#include <tolk/tolk.h>
#include <vodizod/vodizod.h>

#include <QCoreApplication>

namespace KPallexUtils {

namespace {

// The module's own file, as the host loads it from its versioned folder.
constexpr char kModuleFileName[] = "libkpallex.so";
constexpr char kUnknownVersion[] = "0.0.0.0";
constexpr qint32 kDefaultMaxLimitedSize = 20 * 1024 * 1024;

} // namespace

QString domainUrl(const QString &key, const QString &path)
{
    auto *application = qobject_cast<KCoreApplication *>(QCoreApplication::instance());
    if (!application)
        return QString();
    KDomainMgr *domains = application->getDomainMgr();
    if (!domains)
        return QString();
    const QString address = domains->getDomainUrl(key);
    return address.isEmpty() ? QString() : address + path;
}

QString versionFromModulePath(const QString &modulePath)
{
    const QStringList fields = modulePath.split(QLatin1Char('/'));
    const QString folder = fields.size() >= 2 ? fields.at(fields.size() - 2) : QString();
    const int underscore = folder.indexOf(QLatin1Char('_'));
    const QString version = underscore < 0 ? QString() : folder.mid(underscore + 1);
    return version.isEmpty() ? QString::fromLatin1(kUnknownVersion) : version;
}

QString moduleVersion()
{
    static const QString version = versionFromModulePath(
        QString::fromStdString(kplatform::loadedLibraryPath(kModuleFileName)));
    return version;
}

QString uiLanguage()
{
    return tolk::i18n::uiLanguage(true);
}

bool isLangPackMode()
{
    static const bool langPackMode = [] {
        tolk::KPluginsSettings settings(QSettings::UserScope);
        settings.beginGroup(QStringLiteral("kpallex"));
        return settings
            .value(QStringLiteral("OrreryLangPackDownload"),
                   tolk::pivo::support("OrreryLangPackDownloadDefautValue"))
            .toBool();
    }();
    return langPackMode;
}

bool isDebugLogEnabled()
{
    static const bool enabled =
        tolk::lode::flushRead(QStringLiteral("doverozoda/common/KpallexEnableDebugLog"), false)
            .toBool();
    return enabled;
}

qint32 maxLimitedSize()
{
    static const qint32 size =
        tolk::lode::flushRead(QStringLiteral("doverozoda/common/KpallexMaxLimitedSize"),
                              kDefaultMaxLimitedSize)
            .toInt();
    return size;
}

bool isConfigLoadBlocked()
{
    static const bool blocked = !tolk::pivo::support("KPallexConfigLoad");
    return blocked;
}

} // namespace KPallexUtils
