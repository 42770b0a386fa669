#include "vodizod/vodizod.h"

#include <tolk/tolk.h>

QString KDomainMgr::getDomainUrl(const QString &key) const
{
    // No default address: a host without the service gives none and the caller falls back.
    return tolk::config::value(QStringLiteral("domains/") + key).toString();
}

KCoreApplication::KCoreApplication(int &argc, char **argv) : QCoreApplication(argc, argv) {}

KCoreApplication::~KCoreApplication() = default;

KDomainMgr *KCoreApplication::getDomainMgr()
{
    return &m_domainMgr;
}
