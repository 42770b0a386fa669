#include "SharedProjectState.h"

namespace {

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool parseFlag(const QString &text)
{
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

qint64 parseNumber(const QString &text)
{
    return text.toLongLong(nullptr, 10); // 0 when it does not parse
}

} // namespace

QStringList SharedProjectState::toList(bool langPackMode) const
{
    QStringList list{nextRequestTime.toString(Qt::TextDate), QString::number(configVersion),
                     QString::number(changeStamp)};
    if (langPackMode)
        list << flagText(defaultLanguageInUse) << QString::number(langVersion)
             << flagText(langChanged);
    return list;
}

SharedProjectState SharedProjectState::fromList(const QStringList &list)
{
    SharedProjectState state;
    const int size = list.size();
    if (size > 0)
        state.nextRequestTime = QDateTime::fromString(list.at(0), Qt::TextDate);
    if (size > 1)
        state.configVersion = parseNumber(list.at(1));
    if (size > 2)
        state.changeStamp = parseNumber(list.at(2));
    if (size > 3)
        state.defaultLanguageInUse = parseFlag(list.at(3));
    if (size > 4)
        state.langVersion = parseNumber(list.at(4));
    if (size > 5)
        state.langChanged = parseFlag(list.at(5));
    return state;
}

SharedProjectState::Changes SharedProjectState::takeNewer(const SharedProjectState &parsed,
                                                          bool langPackMode)
{
    Changes changes;
    const auto takeLanguage = [&] {
        defaultLanguageInUse = parsed.defaultLanguageInUse;
        langVersion = parsed.langVersion;
    };
    if (parsed.configVersion > configVersion) {
        configVersion = parsed.configVersion;
        changes.configChanged = true;
        if (langPackMode)
            takeLanguage();
    } else if (langPackMode && parsed.langChanged) {
        configVersion = parsed.configVersion;
        changes.configChanged = true;
        takeLanguage();
    }
    if (parsed.changeStamp > changeStamp) {
        changeStamp = parsed.changeStamp;
        changes.stampChanged = true;
    }
    return changes;
}
