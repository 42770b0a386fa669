#pragma once
// AES-CBC encryption with PKCS #7 padding handed out a piece at a time: the same ciphertext as
// KPallexAes::encrypt, without ever holding the whole of it, so that a large document written
// to a file is not held twice in memory.
#include <QByteArray>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <functional>

class KPallexAesPieces
{
public:
    // Takes the piece and its size; false stops the encryption.
    using Sink = std::function<bool(const char *piece, int size)>;

    // The size of the ciphertext of size plain bytes.
    static qint64 encryptedSize(qint64 size);

    // False when AES does not take the key, or the IV is not one block.
    bool setKey(const QByteArray &key, const QByteArray &iv);
    // Encrypts data into the sink in pieces, each call from the IV on; false when no key is set
    // or the sink refused a piece.
    bool encrypt(const QByteArray &data, const Sink &sink);

private:
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption m_mode;
    QByteArray m_iv;
    bool m_keyed = false;
};
