#pragma once
// The add-on's transfer timeout: a transfer that makes no progress this long fails. The add-on
// applies it to every request; the module times its waits for another process's cycle by it.
// Both read the host configuration through this one definition, so that they cannot disagree
// on the key or the default.
#include <tolk/tolk.h>

#include <QString>

inline constexpr int kDefaultTransferTimeoutMs = 60000;

// The configured time in milliseconds; the default for a missing, unreadable or non-positive
// value.
inline int networkTransferTimeoutMs()
{
    bool ok = false;
    const int ms =
        tolk::config::value(QStringLiteral("network/transferTimeoutMs"), kDefaultTransferTimeoutMs)
            .toInt(&ok);
    return ok && ms > 0 ? ms : kDefaultTransferTimeoutMs;
}
