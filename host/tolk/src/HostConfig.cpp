#include "tolk/tolk.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace tolk::config {

QString installDir()
{
    // The folder of this library, whatever the working folder or the program that loaded it.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&installDir), &info) == 0 || info.dli_fname == nullptr)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

QString filePath()
{
    const QString named = qEnvironmentVariable("KPALLEX_HOST_CONFIG");
    if (!named.isEmpty())
        return QFileInfo(named).absoluteFilePath();
    return installDir() + QStringLiteral("/host.ini");
}

QVariant value(const QString &key, const QVariant &defaultValue)
{
    // A fresh settings object per call: tests and people rewrite the file while a host runs,
    // and QSettings re-reads a file whose size or time changed when it is opened.
    const QSettings settings(filePath(), QSettings::IniFormat);
    return settings.value(key, defaultValue);
}

} // namespace tolk::config
