#include "KPallexVersionedData.h"

#include <QCryptographicHash>

void VersionedData::clear()
{
    version = 0;
    data.clear();
}

void VersionedData::setData(const QByteArray &bytes)
{
    data = bytes;
    if (!bytes.isEmpty())
        md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}
