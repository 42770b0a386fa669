#include "tolk/tolk.h"

#include <QFile>
#include <QFileInfo>

#include <platform/Modules.h>

namespace tolk::config {

namespace {

// A value wholly in double quotes is taken literally (\" and \\ escaped), so that it may hold
// " ;" or leading blanks; anything else is the raw text up to an inline comment.
QString unquoted(const QString &text)
{
    QString value;
    value.reserve(text.size());
    for (int i = 1; i + 1 < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\') && i + 2 < text.size())
            ++i;
        value.append(text.at(i));
    }
    return value;
}

QString valueText(const QString &raw)
{
    const QString trimmed = raw.trimmed();
    if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('"')) &&
        trimmed.endsWith(QLatin1Char('"')))
        return unquoted(trimmed);
    // An inline comment starts at a ';' after a blank, as in "key=value   ; what it is".
    for (int i = 1; i < trimmed.size(); ++i) {
        if (trimmed.at(i) == QLatin1Char(';') && trimmed.at(i - 1).isSpace())
            return trimmed.left(i).trimmed();
    }
    return trimmed;
}

// The host configuration is written by people and scripts as plain "key=value" lines (JSON
// values included), so it is read line by line rather than with QSettings' quoting and list
// rules, which would split a JSON text at its commas.
QVariant lookUp(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QVariant();
    QString group;
    QVariant found;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2).trimmed();
            if (group.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                group.clear();
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString name = line.left(eq).trimmed();
        const QString fullName = group.isEmpty() ? name : group + QLatin1Char('/') + name;
        if (fullName == key)
            found = valueText(line.mid(eq + 1)); // the last of repeated keys holds
    }
    return found;
}

} // namespace

QString installDir()
{
    // The folder of this library, whatever the working folder or the program that loaded it.
    const std::string library = kplatform::currentModulePath();
    if (library.empty())
        return QString();
    return QFileInfo(QFile::decodeName(library.c_str())).absolutePath();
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
    // Read afresh at every call: tests and people rewrite the file while a host runs.
    const QVariant found = lookUp(filePath(), key);
    return found.isValid() ? found : defaultValue;
}

QString text(const QString &key, const QString &fallback)
{
    const QString found = value(key).toString();
    return found.isEmpty() ? fallback : found;
}

} // namespace tolk::config
