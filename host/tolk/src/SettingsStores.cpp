#include "tolk/tolk.h"

#include <QFileInfo>

namespace tolk {

namespace {

// The store's file: named in [stores], else beside the host configuration. The host keeps one
// store per user, so the scope selects nothing on this platform.
QString storePath(const char *key, const char *defaultName)
{
    const QString configured = config::text(QStringLiteral("stores/") + QLatin1String(key));
    if (!configured.isEmpty())
        return QFileInfo(configured).absoluteFilePath();
    return QFileInfo(config::filePath()).absolutePath() + QLatin1Char('/') +
           QLatin1String(defaultName);
}

} // namespace

KPluginsSettings::KPluginsSettings(QSettings::Scope)
    : QSettings(storePath("plugins", "plugins.ini"), QSettings::IniFormat)
{
}

KTavoCloudSettings::KTavoCloudSettings(QSettings::Scope)
    : QSettings(storePath("cloud", "cloud.ini"), QSettings::IniFormat)
{
}

} // namespace tolk
