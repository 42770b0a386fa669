#pragma once
// The device and user attributes that every ids request carries as filters, the core fields
// among them that callers can neither add nor remove, and the comparison of two filter sets.
#include "KPallexExport.h"

#include <QMap>
#include <QString>
#include <QVariant>

class KPallexCommonFilters
{
public:
    enum class Match
    {
        Equal = 0,
        Different = 3,
    };

    // "cid", "hdid", "version", "distrib_number", "osname", "osversion", "device_type",
    // "product_type", "user_id", "latest_login_user_id", "company_id", "lang", all texts, built
    // anew on every call. The first call of a process may wait up to 5000 ms for the hardware id.
    KPALLEX_EXPORT static QMap<QString, QVariant> getAllFilters();
    // Exact and case-sensitive: "hdid" is a core field, "HDID" and "user_id" are not.
    KPALLEX_EXPORT static bool containsCoreFields(const QString &name);
    // Equal when both maps hold the same keys with values equal as QVariants.
    KPALLEX_EXPORT static Match matchTypeAsCompare(const QMap<QString, QVariant> &a,
                                                   const QMap<QString, QVariant> &b);
    // The host's version text.
    KPALLEX_EXPORT static QString getTavoVersion();

    // The device's bucket in the probe address, 0 to 255, computed once per process from the
    // host's own hardware id. Internal to the module: not exported.
    static qint64 bucketNumber();

    // The class holds no data: assignments have nothing to do.
    KPALLEX_EXPORT KPallexCommonFilters &operator=(const KPallexCommonFilters &other);
    KPALLEX_EXPORT KPallexCommonFilters &operator=(KPallexCommonFilters &&other);
};
