#include "foundation/KPallexUtils.h"

#include "KPallexAes.h"

#include <QJsonDocument>
#include <QSaveFile>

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(encrypted) != encrypted.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

} // namespace KPallexUtils
