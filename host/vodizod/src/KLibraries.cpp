#include "vodizod/vodizod.h"

#include <tolk/tolk.h>

#include <QDir>
#include <QFile>

#include <platform/Modules.h>

KLibraries *KLibraries::getInstance()
{
    static KLibraries instance;
    return &instance;
}

bool KLibraries::load(const QString &path, const QString &sub)
{
    if (path.isEmpty())
        return false;
    QString folder = tolk::config::installDir();
    if (folder.isEmpty())
        return false;
    if (!sub.isEmpty())
        folder += QLatin1Char('/') + sub;
    // QDir::absoluteFilePath keeps an absolute path as it is and anchors a relative one ("./x")
    // at the installation folder, not at the working folder.
    const QString absolute = QDir::cleanPath(QDir(folder).absoluteFilePath(path));
    // The host keeps what it loads for the life of the process, as its loader does.
    return kplatform::loadLibrary(QFile::encodeName(absolute).toStdString()) != nullptr;
}
