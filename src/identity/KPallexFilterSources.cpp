#include "identity/KPallexFilterSources.h"

#include <tolk/tolk.h>

#include <QSettings>

namespace {

qint64 readId(QSettings &&store, const QString &group, const QString &key)
{
    store.beginGroup(group);
    bool ok = false;
    const qint64 value = store.value(key).toLongLong(&ok);
    store.endGroup();
    return ok ? value : 0;
}

} // namespace

qint64 bucketNumberOf(const QString &hostHdid)
{
    constexpr int kPiece = 8;
    quint64 sum = 0;
    for (int position = 0; position < hostHdid.size(); position += kPiece) {
        bool ok = false;
        const quint64 piece = hostHdid.midRef(position, kPiece).toULongLong(&ok, 16);
        if (ok)
            sum += piece;
    }
    return static_cast<qint64>(sum & 0xff);
}

qint64 companyId()
{
    return readId(tolk::KTavoCloudSettings(QSettings::UserScope), QStringLiteral("userinfo"),
                  QStringLiteral("companyid"));
}

qint64 lastLoginUserId()
{
    return readId(tolk::KPluginsSettings(QSettings::UserScope),
                  QStringLiteral("kaccountsdk/default/data"), QStringLiteral("LastLoginUserId"));
}

qint64 userId()
{
    return readId(tolk::KTavoCloudSettings(QSettings::UserScope), QStringLiteral("userinfo"),
                  QStringLiteral("userid"));
}
