#pragma once
// Independent checks and registry views for the identity tests.
#include "TestEnvironment.h"

#include <platform/Registry.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace kpallex::test {

// MD5 of the text's bytes by Python's hashlib, 32 lowercase hex digits.
inline std::string pythonMd5(const std::string &text)
{
    QByteArray out;
    const int code = runProcess(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import hashlib,sys; "
                        "sys.stdout.write(hashlib.md5(sys.argv[1].encode('latin-1')).hexdigest())"),
         QString::fromLatin1(text.data(), static_cast<int>(text.size()))},
        &out);
    return code == 0 ? out.toStdString() : std::string("python3 failed");
}

inline const char *commonKey()
{
    return "Software\\Halvern\\Vivura\\6.0\\Common";
}
inline const char *changeKey()
{
    return "Software\\Halvern\\Vivura\\6.0\\Common\\khdinfo";
}

inline std::optional<kplatform::RegistryValue> registryValue(const char *key, const char *name)
{
    return kplatform::RegistryKey(kplatform::RegistryHive::CurrentUser, key).read(name);
}

inline std::u16string u16(const std::string &latin1)
{
    return std::u16string(latin1.begin(), latin1.end());
}

// The text of a REG_SZ value, or a marker that says what was there instead.
inline std::string registryText(const char *key, const char *name)
{
    const auto value = registryValue(key, name);
    if (!value)
        return "<missing>";
    if (value->type != kplatform::RegistryType::Text)
        return "<not text>";
    return std::string(value->text.begin(), value->text.end());
}

// Removes every value the identity code keeps, so that a case starts on a fresh user.
inline void clearUserRegistry()
{
    for (const char *key : {commonKey(), changeKey()}) {
        kplatform::RegistryKey registry(kplatform::RegistryHive::CurrentUser, key);
        for (const std::string &name : registry.valueNames())
            registry.remove(name);
    }
}

} // namespace kpallex::test
