#include "KPallexAes.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <limits>

namespace {

using CryptoPP::byte;

const byte *bytes(const char *data)
{
    return reinterpret_cast<const byte *>(data);
}

// Runs the whole input through one CBC transformation with PKCS #7 padding. The output goes
// straight into the result's buffer, sized beforehand for the largest possible output, so large
// payloads are neither copied into an intermediate string nor reallocated while they grow.
template <typename Mode>
QByteArray transform(const char *key, size_t keyLength, const char *iv, size_t ivLength,
                     const char *data, size_t dataLength, size_t outputCapacity)
{
    // The cipher reads one whole block at iv; a shorter buffer would be read past its end.
    if (!key || !iv || !data || ivLength != CryptoPP::AES::BLOCKSIZE)
        return {};
    if (outputCapacity > size_t(std::numeric_limits<int>::max()))
        return {};
    try {
        Mode mode;
        mode.SetKeyWithIV(bytes(key), keyLength, bytes(iv), CryptoPP::AES::BLOCKSIZE);
        QByteArray result(int(outputCapacity), Qt::Uninitialized);
        auto *sink =
            new CryptoPP::ArraySink(reinterpret_cast<byte *>(result.data()), outputCapacity);
        // The filter owns the sink, the source owns the filter; all input is pumped at once.
        CryptoPP::StringSource source(bytes(data), dataLength, true,
                                      new CryptoPP::StreamTransformationFilter(mode, sink));
        result.resize(int(sink->TotalPutLength()));
        return result;
    } catch (...) {
        // A key length AES does not take, ciphertext that is not whole blocks, bad padding or
        // no memory: the empty result is the failure.
        return {};
    }
}

size_t paddedLength(size_t dataLength)
{
    constexpr size_t block = CryptoPP::AES::BLOCKSIZE;
    if (dataLength > std::numeric_limits<size_t>::max() - block)
        return std::numeric_limits<size_t>::max();
    return (dataLength / block + 1) * block;
}

} // namespace

QByteArray KPallexAes::encrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &data)
{
    return encrypt(key.constData(), size_t(key.size()), iv.constData(), size_t(iv.size()),
                   data.constData(), size_t(data.size()));
}

QByteArray KPallexAes::encrypt(const char *key, size_t keyLength, const char *iv, size_t ivLength,
                               const char *data, size_t dataLength)
{
    return transform<CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption>(
        key, keyLength, iv, ivLength, data, dataLength, paddedLength(dataLength));
}

QByteArray KPallexAes::decrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &data)
{
    return decrypt(key.constData(), size_t(key.size()), iv.constData(), size_t(iv.size()),
                   data.constData(), size_t(data.size()));
}

QByteArray KPallexAes::decrypt(const char *key, size_t keyLength, const char *iv, size_t ivLength,
                               const char *data, size_t dataLength)
{
    return transform<CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption>(key, keyLength, iv, ivLength,
                                                                    data, dataLength, dataLength);
}

KPallexAes &KPallexAes::operator=(const KPallexAes &)
{
    return *this;
}

KPallexAes &KPallexAes::operator=(KPallexAes &&) noexcept
{
    return *this;
}
