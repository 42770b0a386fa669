#include "LogFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

namespace zeblog {

namespace {

enum class Length
{
    None,
    Char,
    Short,
    Long,
    LongLong,
    Size,
    Max,
    PtrDiff,
    LongDouble
};

// One directive printed by the C library: it holds flags, width, precision, the length
// the value is passed with and the conversion.
template <typename T> QString printOne(const std::string &directive, T value)
{
    const int size = std::snprintf(nullptr, 0, directive.c_str(), value);
    if (size <= 0)
        return QString();
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), directive.c_str(), value);
    text.resize(static_cast<size_t>(size));
    return QString::fromStdString(text);
}

long long signedArgument(va_list &args, Length length)
{
    switch (length) {
    case Length::Char:
        return static_cast<signed char>(va_arg(args, int));
    case Length::Short:
        return static_cast<short>(va_arg(args, int));
    case Length::Long:
        return va_arg(args, long);
    case Length::LongLong:
        return va_arg(args, long long);
    case Length::Size:
        return va_arg(args, ssize_t);
    case Length::Max:
        return va_arg(args, intmax_t);
    case Length::PtrDiff:
        return va_arg(args, ptrdiff_t);
    default:
        return va_arg(args, int);
    }
}

unsigned long long unsignedArgument(va_list &args, Length length)
{
    switch (length) {
    case Length::Char:
        return static_cast<unsigned char>(va_arg(args, unsigned int));
    case Length::Short:
        return static_cast<unsigned short>(va_arg(args, unsigned int));
    case Length::Long:
        return va_arg(args, unsigned long);
    case Length::LongLong:
        return va_arg(args, unsigned long long);
    case Length::Size:
        return va_arg(args, size_t);
    case Length::Max:
        return va_arg(args, uintmax_t);
    case Length::PtrDiff:
        return static_cast<unsigned long long>(va_arg(args, ptrdiff_t));
    default:
        return va_arg(args, unsigned int);
    }
}

QByteArray stringArgument(va_list &args, StringArguments strings)
{
    if (strings == StringArguments::Utf8) {
        const char *text = va_arg(args, const char *);
        return text ? QByteArray(text) : QByteArrayLiteral("(null)");
    }
    const char16_t *text = va_arg(args, const char16_t *);
    return text ? QString::fromUtf16(text).toUtf8() : QByteArrayLiteral("(null)");
}

Length lengthAt(const QString &format, int &i)
{
    const auto at = [&format](int index) {
        return index < format.size() ? format.at(index).toLatin1() : '\0';
    };
    switch (at(i)) {
    case 'h':
        ++i;
        return at(i) == 'h' ? (++i, Length::Char) : Length::Short;
    case 'l':
        ++i;
        return at(i) == 'l' ? (++i, Length::LongLong) : Length::Long;
    case 'q':
        ++i;
        return Length::LongLong;
    case 'z':
        ++i;
        return Length::Size;
    case 'j':
        ++i;
        return Length::Max;
    case 't':
        ++i;
        return Length::PtrDiff;
    case 'L':
        ++i;
        return Length::LongDouble;
    default:
        return Length::None;
    }
}

// Flags, width and precision of a directive from position i, a '*' taken from the arguments.
std::string directivePrefixAt(const QString &format, int &i, va_list &args)
{
    std::string directive = "%";
    const auto current = [&format, &i] {
        return i < format.size() ? format.at(i).toLatin1() : '\0';
    };
    while (std::string("-+ #0").find(current()) != std::string::npos && current() != '\0') {
        directive += current();
        ++i;
    }
    const auto number = [&] {
        if (current() == '*') {
            directive += std::to_string(va_arg(args, int));
            ++i;
            return;
        }
        while (current() >= '0' && current() <= '9') {
            directive += current();
            ++i;
        }
    };
    number();
    if (current() == '.') {
        directive += '.';
        ++i;
        number();
    }
    return directive;
}

} // namespace

QString formatMessage(const QString &format, va_list arguments, StringArguments strings)
{
    // A copy of its own: the helpers take it by reference, which a parameter of array type
    // cannot be.
    va_list args;
    va_copy(args, arguments);
    QString text;
    text.reserve(format.size());
    int i = 0;
    while (i < format.size()) {
        const int start = i;
        if (format.at(i) != QLatin1Char('%')) {
            text.append(format.at(i++));
            continue;
        }
        ++i;
        if (i < format.size() && format.at(i) == QLatin1Char('%')) {
            text.append(QLatin1Char('%'));
            ++i;
            continue;
        }
        std::string directive = directivePrefixAt(format, i, args);
        const Length length = lengthAt(format, i);
        const char conversion = i < format.size() ? format.at(i).toLatin1() : '\0';
        ++i;
        switch (conversion) {
        case 'd':
        case 'i':
            text += printOne(directive + "ll" + conversion, signedArgument(args, length));
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            text += printOne(directive + "ll" + conversion, unsignedArgument(args, length));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (length == Length::LongDouble)
                text += printOne(directive + 'L' + conversion, va_arg(args, long double));
            else
                text += printOne(directive + conversion, va_arg(args, double));
            break;
        case 'c':
            text += printOne(directive + 'c', va_arg(args, int));
            break;
        case 'p':
            text += printOne(directive + 'p', va_arg(args, void *));
            break;
        case 's':
            text += printOne(directive + 's', stringArgument(args, strings).constData());
            break;
        case 'n':
            // Never writes through a pointer that a message handed in; its argument is skipped.
            va_arg(args, void *);
            break;
        default:
            // Unknown: the directive is text, and no argument is taken for it.
            i = qMin(i, format.size());
            text += format.mid(start, i - start);
            break;
        }
    }
    va_end(args);
    return text;
}

} // namespace zeblog
