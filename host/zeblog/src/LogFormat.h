#pragma once
// The printf-style message builder behind writeMsgFmt and writeMsgFmtW.
#include <QString>

#include <cstdarg>

namespace zeblog {

enum class StringArguments
{
    Utf8,
    Utf16
};

// Builds the text of `format` with the arguments in `args`; "%s" reads its argument as a
// NUL-terminated text of the given kind (a null pointer is written as "(null)").
QString formatMessage(const QString &format, va_list args, StringArguments strings);

} // namespace zeblog
