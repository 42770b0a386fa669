#pragma once
// Every store test keeps its data under its own test root: the office home is named in the host
// configuration, which helper processes read too.
#include "TestEnvironment.h"

#include <QFile>
#include <QStringList>

inline void useOwnOfficeHome(const QStringList &moreHostConfig = {})
{
    kpallex::test::writeHostConfig(QStringList{QStringLiteral("dirs/officeHome=") +
                                               kpallex::test::root() + QStringLiteral("/office")} +
                                   moreHostConfig);
}

namespace storetest {

// The messages of the Error lines that the host's log library wrote to a log file.
inline QStringList errorMessages(const QString &logPath)
{
    QStringList messages;
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 5 && fields.at(2) == "Error")
            messages << QString::fromUtf8(fields.at(4));
    }
    return messages;
}

} // namespace storetest
