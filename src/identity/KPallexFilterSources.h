#pragma once
// Values beside the filter attributes: the bucket of a hardware id and the account ids read
// from the host's settings stores.
#include <QString>
#include <QtGlobal>

// The bucket of a hardware id text: its pieces of 8 hexadecimal digits added up (a piece that
// does not parse counts 0), the low 8 bits of the sum; 0 for an empty text.
qint64 bucketNumberOf(const QString &hostHdid);

// The signed-in user's company id, 0 when missing or not a number; read afresh on every call.
qint64 companyId();
// The id of the last signed-in user, 0 when missing or not a number; read afresh on every call.
qint64 lastLoginUserId();
// The signed-in user's id, 0 when missing or not a number; read afresh on every call.
qint64 userId();
