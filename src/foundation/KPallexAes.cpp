#include "KPallexAes.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include "foundation/KPallexAside.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <limits>
#include <thread>
#include <vector>

namespace {

using CryptoPP::byte;

const byte *bytes(const char *data)
{
    return reinterpret_cast<const byte *>(data);
}

// Runs the input through one CBC transformation with PKCS #7 padding, straight into out (room for
// capacity bytes), so large payloads are neither copied into an intermediate string nor
// reallocated while they grow. The bytes written, or -1 for a key length AES does not take,
// ciphertext that is not whole blocks, bad padding or no memory.
template <typename Mode>
qint64 pump(const char *key, size_t keyLength, const char *iv, const char *data, size_t dataLength,
            char *out, size_t capacity)
{
    try {
        Mode mode;
        mode.SetKeyWithIV(bytes(key), keyLength, bytes(iv), CryptoPP::AES::BLOCKSIZE);
        auto *sink = new CryptoPP::ArraySink(reinterpret_cast<byte *>(out), capacity);
        // The filter owns the sink, the source owns the filter; all input is pumped at once.
        CryptoPP::StringSource source(bytes(data), dataLength, true,
                                      new CryptoPP::StreamTransformationFilter(mode, sink));
        return qint64(sink->TotalPutLength());
    } catch (...) {
        return -1;
    }
}

// The whole input through one transformation into a result sized beforehand for the largest
// possible output; the empty result is the failure.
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
        QByteArray result(int(outputCapacity), Qt::Uninitialized);
        const qint64 written =
            pump<Mode>(key, keyLength, iv, data, dataLength, result.data(), outputCapacity);
        if (written < 0)
            return {};
        result.resize(int(written));
        return result;
    } catch (const std::bad_alloc &) {
        return {};
    }
}

// Ciphertext of twice this size and more is decrypted in parts of at least this size, on threads
// of their own: a CBC block is decrypted with the ciphertext block before it, so the parts share
// nothing but the bytes they read.
constexpr size_t kPartBytes = size_t(2) << 20;
constexpr size_t kMostParts = 4;

size_t decryptionParts(size_t dataLength)
{
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max<size_t>(1, std::min({dataLength / kPartBytes, kMostParts, cores}));
}

// The whole blocks [begin, end) of the ciphertext into out at the same offsets, without padding:
// every part but the last.
bool decryptBlocks(const char *key, size_t keyLength, const char *firstIv, const char *data,
                   size_t begin, size_t end, char *out)
{
    try {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption mode;
        const char *iv = begin == 0 ? firstIv : data + begin - CryptoPP::AES::BLOCKSIZE;
        mode.SetKeyWithIV(bytes(key), keyLength, bytes(iv), CryptoPP::AES::BLOCKSIZE);
        mode.ProcessData(reinterpret_cast<byte *>(out + begin), bytes(data + begin), end - begin);
        return true;
    } catch (...) {
        return false;
    }
}

// The decryption of a large ciphertext in parts; the last part, on the caller's thread, takes the
// padding off. Fails as the whole transformation fails.
QByteArray decryptInParts(const char *key, size_t keyLength, const char *iv, const char *data,
                          size_t dataLength, size_t parts)
{
    constexpr size_t block = CryptoPP::AES::BLOCKSIZE;
    if (!key || !iv || !data || dataLength % block != 0 ||
        dataLength > size_t(std::numeric_limits<int>::max()))
        return {};
    try {
        QByteArray result(int(dataLength), Qt::Uninitialized);
        const size_t blocks = dataLength / block;
        const auto offset = [&](size_t part) { return part * blocks / parts * block; };
        std::vector<std::future<bool>> others;
        for (size_t part = 0; part + 1 < parts; ++part)
            others.push_back(startAside(decryptBlocks, key, keyLength, iv, data, offset(part),
                                        offset(part + 1), result.data()));
        const size_t last = offset(parts - 1);
        const qint64 written = pump<CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption>(
            key, keyLength, data + last - block, data + last, dataLength - last,
            result.data() + last, dataLength - last);
        bool decrypted = written >= 0;
        for (std::future<bool> &other : others)
            decrypted = other.get() && decrypted;
        if (!decrypted)
            return {};
        result.resize(int(last + size_t(written)));
        return result;
    } catch (const std::bad_alloc &) {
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
    const size_t parts = decryptionParts(dataLength);
    if (parts > 1 && ivLength == CryptoPP::AES::BLOCKSIZE)
        return decryptInParts(key, keyLength, iv, data, dataLength, parts);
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
