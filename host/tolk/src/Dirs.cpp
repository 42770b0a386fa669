#include "tolk/tolk.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <platform/Modules.h>

namespace tolk {

namespace dirs {

QString officeHome()
{
    const QString configured = config::text(QStringLiteral("dirs/officeHome"));
    if (!configured.isEmpty())
        return QDir::cleanPath(QDir(configured).absolutePath());
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vivura");
}

QString frameworks(const QString &sub, bool *ok)
{
    QString folder = config::text(QStringLiteral("dirs/frameworks"));
    if (folder.isEmpty())
        folder = config::installDir();
    if (!sub.isEmpty())
        folder += QLatin1Char('/') + sub;
    folder = QDir::cleanPath(folder);
    if (ok != nullptr)
        *ok = !folder.isEmpty() && QDir(folder).exists();
    return folder;
}

QString getLibRelativePath(const QString &name, const QString &sub)
{
    // Add-ons live in a folder of their own under the frameworks folder.
    QString relative = QStringLiteral("addons/") + name;
    if (!sub.isEmpty())
        relative += QLatin1Char('/') + sub;
    return relative + QLatin1Char('/') + getLibFileName(name);
}

} // namespace dirs

QString getLibFileName(const QString &name)
{
    QString base = name;
    if (base.endsWith(QLatin1String(".so")))
        return base;
    if (base.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        base.chop(4);
    if (!base.startsWith(QLatin1String("lib")))
        base.prepend(QLatin1String("lib"));
    return base + QLatin1String(".so");
}

void *loadPluginModule(const QString &name, const QString &sub)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1String("..")))
        return nullptr;
    const QString path = QDir::cleanPath(dirs::frameworks() + QLatin1Char('/') +
                                         dirs::getLibRelativePath(name, sub));
    return kplatform::loadLibrary(QFile::encodeName(path).toStdString());
}

} // namespace tolk
