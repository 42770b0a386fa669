#include "foundation/KPallexAesPieces.h"

#include <algorithm>

namespace {

constexpr int kBlock = CryptoPP::AES::BLOCKSIZE;
// Whole blocks; large enough that the cost of a call is nothing beside the work.
constexpr int kPiece = 1 << 20;

} // namespace

qint64 KPallexAesPieces::encryptedSize(qint64 size)
{
    return (size / kBlock + 1) * kBlock;
}

bool KPallexAesPieces::setKey(const QByteArray &key, const QByteArray &iv)
{
    m_keyed = false;
    if (iv.size() != kBlock)
        return false;
    try {
        m_mode.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte *>(key.constData()),
                            static_cast<size_t>(key.size()),
                            reinterpret_cast<const CryptoPP::byte *>(iv.constData()), kBlock);
    } catch (...) {
        return false;
    }
    m_iv = iv;
    m_keyed = true;
    return true;
}

bool KPallexAesPieces::encrypt(const QByteArray &data, const Sink &sink)
{
    if (!m_keyed)
        return false;
    m_mode.Resynchronize(reinterpret_cast<const CryptoPP::byte *>(m_iv.constData()), kBlock);
    QByteArray piece(kPiece, Qt::Uninitialized);
    auto *out = reinterpret_cast<CryptoPP::byte *>(piece.data());
    const auto *in = reinterpret_cast<const CryptoPP::byte *>(data.constData());
    const int whole = data.size() - data.size() % kBlock;
    for (int done = 0; done < whole;) {
        const int size = std::min(kPiece, whole - done);
        m_mode.ProcessData(out, in + done, static_cast<size_t>(size));
        if (!sink(piece.constData(), size))
            return false;
        done += size;
    }
    // The last block: the rest of the data, then as many bytes of that count as fill it (a
    // whole block of them when the data ended on a block's edge).
    const int rest = data.size() - whole;
    CryptoPP::byte last[kBlock];
    std::copy(in + whole, in + data.size(), last);
    std::fill(last + rest, last + kBlock, static_cast<CryptoPP::byte>(kBlock - rest));
    m_mode.ProcessData(out, last, kBlock);
    return sink(piece.constData(), kBlock);
}
