#pragma once
// The checks and transformations a downloaded body goes through before it is stored: its Etag,
// its decryption, a patch against the data held, inflating. Each failure leaves its code in the
// record; none throws.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

class KPallexError;

namespace responsedatahandler {

// MD5 in 32 lowercase hexadecimal digits.
QString md5Hex(const QByteArray &data);
// The body's MD5 against the Etag (already stripped of quotes, blanks and CR LF).
bool verifyEtag(const QString &etag, const QByteArray &body, KPallexError *error);
// Configuration bodies are always encrypted: an unmarked body fails like a failed decryption.
bool decryptData(bool encrypted, const QByteArray &key, const QByteArray &iv,
                 const QByteArray &data, QByteArray *out, KPallexError *error);
// A BSDIFF40 patch against base whose result must have the expected MD5. applyResult gets the
// applier's code, or 12 when the result's MD5 differs; out is empty after a failure.
void applyPatch(qint64 projectId, const QString &expectedMd5, const QByteArray &base,
                const QByteArray &patch, QByteArray *out, QString *actualMd5, KPallexError *error,
                qint32 *applyResult);
// Inflates a zlib or gzip stream of at most maxSize output bytes; a larger one is
// DataSizeOverLimit, found as soon as the output passes the limit.
bool decompressData(const QByteArray &in, QByteArray *out, qint64 maxSize, KPallexError *error);

} // namespace responsedatahandler

// zlib or gzip (recognised by the header) into out. Stops with false as soon as out would grow
// past maxSize, setting overLimit. A stream that ends early gives what it produced.
bool inflateData(const QByteArray &in, QByteArray *out, qint64 maxSize, bool *overLimit = nullptr);
