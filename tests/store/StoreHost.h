#pragma once
// Every store test keeps its data under its own test root: the office home is named in the host
// configuration, which helper processes read too.
#include "TestEnvironment.h"

#include <QStringList>

inline void useOwnOfficeHome(const QStringList &moreHostConfig = {})
{
    kpallex::test::writeHostConfig(QStringList{QStringLiteral("dirs/officeHome=") +
                                               kpallex::test::root() + QStringLiteral("/office")} +
                                   moreHostConfig);
}
