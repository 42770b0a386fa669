#include "foundation/KPallexUtils.h"

#include "KPallexExport.h"

#include <QCryptographicHash>

namespace KPallexUtils {

QString filtersMd5(const QMap<QString, QVariant> &filters)
{
    const QByteArray json = getJsonData(QJsonObject::fromVariantMap(filters));
    return QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Md5).toHex());
}

} // namespace KPallexUtils
