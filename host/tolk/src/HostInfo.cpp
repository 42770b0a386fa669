#include "tolk/tolk.h"

#include <cstddef>

#include <sys/utsname.h>

namespace tolk {

namespace {

// One field of uname(2), empty when the call fails.
template <std::size_t N> QString unameField(char (utsname::*field)[N])
{
    utsname name{};
    if (uname(&name) != 0)
        return QString();
    return QString::fromLocal8Bit(name.*field);
}

} // namespace

namespace i18n {

QString uiLanguage(bool full)
{
    const QString language =
        config::text(QStringLiteral("info/uiLanguage"), QStringLiteral("en_US"));
    // The short form is the language without its region ("en" of "en_US").
    return full ? language : language.section(QLatin1Char('_'), 0, 0);
}

} // namespace i18n

namespace info {

QString version()
{
    return config::text(QStringLiteral("info/version"), QStringLiteral("12.1.0.1"));
}

QString osNameTemporary()
{
    const QString system = unameField(&utsname::sysname);
    return config::text(QStringLiteral("info/osName"),
                        system.isEmpty() ? QStringLiteral("Linux") : system);
}

QString osVersion()
{
    return config::text(QStringLiteral("info/osVersion"), unameField(&utsname::release));
}

} // namespace info

namespace product {

QString distribNumber()
{
    return config::text(QStringLiteral("info/distribNumber"));
}

} // namespace product

} // namespace tolk
