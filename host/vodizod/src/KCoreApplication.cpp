#include "vodizod/vodizod.h"

#include <tolk/tolk.h>

QString KDomainMgr::getDomainUrl(const QString &key) const
{
    // No default address: a host without the service gives none and the caller falls back.
    return tolk::config::text(QStringLiteral("domains/") + key);
}

KCoreApplication::KCoreApplication(int &argc, char **argv) : QCoreApplication(argc, argv) {}

KCoreApplication::~KCoreApplication() = default;

KDomainMgr *KCoreApplication::getDomainMgr()
{
    return &m_domainMgr;
}
