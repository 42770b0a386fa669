// The add-on's only export.
#include "KNetworkManager.h"

extern "C" __attribute__((visibility("default"))) void
createNetworkManager(const QString &, const QString &, const QString &, const QString &,
                     INetworkManager **manager)
{
    if (manager)
        *manager = new KNetworkManager;
}
