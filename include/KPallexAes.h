#pragma once
// AES in CBC mode with PKCS #7 padding. The key length picks AES-128, -192 or -256; the
// initialisation vector is one 16-byte block. The output is the bare cipher or plain text: no
// header, no stored initialisation vector, no length field.
//
// Nothing here throws. Every failure (a null pointer, a key of a length AES does not take, an
// initialisation vector that is not 16 bytes, ciphertext that is not whole blocks, bad padding,
// no memory) gives the empty array, which is the only failure signal. Note that decrypting the
// encryption of an empty text also gives the empty array.
//
// The class holds no state; any number of calls may run at once on any threads.
#include "KPallexExport.h"

#include <QByteArray>
#include <cstddef>

class KPallexAes
{
public:
    KPALLEX_EXPORT static QByteArray encrypt(const QByteArray &key, const QByteArray &iv,
                                             const QByteArray &data);
    KPALLEX_EXPORT static QByteArray encrypt(const char *key, size_t keyLength, const char *iv,
                                             size_t ivLength, const char *data, size_t dataLength);
    KPALLEX_EXPORT static QByteArray decrypt(const QByteArray &key, const QByteArray &iv,
                                             const QByteArray &data);
    KPALLEX_EXPORT static QByteArray decrypt(const char *key, size_t keyLength, const char *iv,
                                             size_t ivLength, const char *data, size_t dataLength);

    // Exported for binary compatibility with callers that assign the class; there is nothing to
    // copy or move.
    KPALLEX_EXPORT KPallexAes &operator=(const KPallexAes &other);
    KPALLEX_EXPORT KPallexAes &operator=(KPallexAes &&other) noexcept;
};
