#include "tolk/tolk.h"

#include <cstring>

namespace tolk {

namespace pivo {

bool support(const char *name)
{
    if (name == nullptr || *name == '\0')
        return false;
    // Loading the configuration is what a host does unless told otherwise; every other switch
    // is off until the host's cloud turns it on.
    const bool defaultOn = std::strcmp(name, "KPallexConfigLoad") == 0;
    return config::value(QStringLiteral("switches/") + QString::fromUtf8(name), defaultOn).toBool();
}

QString value(const char *name, const char *attribute, bool *ok)
{
    QString text;
    if (name != nullptr && attribute != nullptr && std::strcmp(name, "ProductIdentifier") == 0 &&
        std::strcmp(attribute, "value") == 0)
        text = config::text(QStringLiteral("info/productIdentifier"));
    if (ok != nullptr)
        *ok = !text.isEmpty();
    return text;
}

} // namespace pivo

namespace lode {

QVariant flushRead(const QString &key, const QVariant &defaultValue, const ReadOptions &)
{
    // An empty value stands for "the cloud sent nothing", as a key left out does.
    const QVariant value = config::value(QStringLiteral("cloud/") + key);
    if (!value.isValid() || value.toString().isEmpty())
        return defaultValue;
    return value;
}

} // namespace lode

} // namespace tolk
