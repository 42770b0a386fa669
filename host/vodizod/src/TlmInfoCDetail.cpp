#include "vodizod/vodizod.h"

#include <tolk/tolk.h>

#include <QCryptographicHash>
#include <QFile>

QString TlmInfoCDetail::getHdid3()
{
    const QString configured = tolk::config::text(QStringLiteral("info/hostHdid"));
    if (!configured.isEmpty())
        return configured;
    // The host's id of this machine: a digest of the system's machine id, never the id itself.
    QFile machineId(QStringLiteral("/etc/machine-id"));
    if (!machineId.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray id = machineId.readAll().trimmed();
    if (id.isEmpty())
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Md5).toHex());
}
