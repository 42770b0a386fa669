#include "foundation/KPallexUtils.h"

#include "KPallexAes.h"
#include "foundation/KPallexStoreFile.h"

#include <QJsonDocument>

namespace KPallexUtils {

void writeEncryptedJson(const QJsonObject &object, const QString &path, const QString &keyText,
                        const QString &ivText)
{
    if (object.isEmpty())
        return;
    // Encrypt before touching the file: a failure leaves the previous copy as it was.
    const QByteArray encrypted =
        KPallexAes::encrypt(keyText.toLatin1(), ivText.toLatin1(),
                            QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (encrypted.isEmpty())
        return;
    // Written only into a folder that is there, as a plain open of the path would be.
    KPallexStoreFileWriter writer(path);
    if (writer.open(KPallexStoreFileWriter::Folder::MustExist) && writer.write(encrypted))
        writer.commit();
}

} // namespace KPallexUtils
