// Directories and the names of the data files, the ids file and the kernel objects. Every
// storage and lock name has a "_lang" form, used for the whole process while language packs are
// on, so that the two kinds of data never share a file or a lock.
#include "foundation/KPallexUtils.h"

#include <tolk/tolk.h>

#include <QDir>

namespace KPallexUtils {

namespace {

QString byMode(const char *normal, const char *langPack)
{
    return QString::fromLatin1(isLangPackMode() ? langPack : normal);
}

QString nativeDir(const QString &language)
{
    const QChar separator = QDir::separator();
    return tolk::dirs::officeHome() + separator + QStringLiteral("kpallex") + separator + language +
           separator;
}

} // namespace

QString apiVersion()
{
    return QStringLiteral("v3");
}

QString productKey()
{
    return QStringLiteral("kpallex");
}

QString dataDir()
{
    return tolk::dirs::officeHome() + QStringLiteral("/kpallex/");
}

QString storeDataDir()
{
    return dataDir();
}

QString defaultLangDir()
{
    return nativeDir(QStringLiteral("en_US"));
}

QString langDir()
{
    return nativeDir(uiLanguage());
}

QString newDataFileName()
{
    return byMode("new_v3_%1", "new_v3_lang_%1");
}

QString oldDataFileName()
{
    return byMode("old_v3_%1", "old_v3_lang_%1");
}

QString idsFileName()
{
    return byMode("ids_v3_%1.ini", "ids_v3_lang_%1.ini");
}

QString configFileMutexName()
{
    return byMode("configFileMutex_%1", "configFileMutex_lang_%1");
}

QString projectMutexName()
{
    return byMode("tavo_kpallex_%1", "tavo_kpallex_lang_%1");
}

QString idsSemaphoreName()
{
    return byMode("kpallex_ids_semaphore", "kpallex_ids_semaphore_lang");
}

} // namespace KPallexUtils
