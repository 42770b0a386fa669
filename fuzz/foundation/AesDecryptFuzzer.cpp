// Decryption of outside bytes: any input gives the empty result or a plain text that encrypts
// back to exactly the input (CBC with PKCS #7 padding maps one plain text to one cipher text).
//
// Input: one selector byte (bits 0-1 pick a key length of 16, 24, 32 or 10 bytes; bit 2 a
// 15-byte initialisation vector instead of 16), the key, the initialisation vector, the data.
#include "KPallexAes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const size_t keyLengths[] = {16, 24, 32, 10};
    const size_t keyLength = keyLengths[data[0] & 3];
    const size_t ivLength = (data[0] & 4) ? 15 : 16;
    if (size < 1 + keyLength + ivLength)
        return 0;
    const char *key = reinterpret_cast<const char *>(data + 1);
    const char *iv = key + keyLength;
    const char *cipher = iv + ivLength;
    const size_t cipherLength = size - 1 - keyLength - ivLength;

    const QByteArray plain =
        KPallexAes::decrypt(key, keyLength, iv, ivLength, cipher, cipherLength);
    if (plain.isEmpty())
        return 0;
    if (size_t(plain.size()) >= cipherLength)
        std::abort();
    const QByteArray again =
        KPallexAes::encrypt(key, keyLength, iv, ivLength, plain.constData(), size_t(plain.size()));
    if (again != QByteArray::fromRawData(cipher, int(cipherLength)))
        std::abort();
    return 0;
}
