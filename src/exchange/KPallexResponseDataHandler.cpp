#include "exchange/KPallexResponseDataHandler.h"

#include "KPallexAes.h"
#include "KPallexError.h"
#include "exchange/KPallexBinPatch.h"
#include "foundation/KPallexLog.h"

#include <QCryptographicHash>

#include <limits>
#include <new>
#include <zlib.h>

namespace responsedatahandler {

QString md5Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

bool verifyEtag(const QString &etag, const QByteArray &body, KPallexError *error)
{
    if (body.isEmpty()) {
        error->setError(KPallexError::DataEmpty, 0, QStringLiteral("downloaded data is empty"));
        return false;
    }
    if (md5Hex(body).compare(etag, Qt::CaseInsensitive) != 0) {
        error->setError(KPallexError::EtagError, 0, QStringLiteral("etag not matched"));
        return false;
    }
    return true;
}

bool decryptData(bool encrypted, const QByteArray &key, const QByteArray &iv,
                 const QByteArray &data, QByteArray *out, KPallexError *error)
{
    if (data.isEmpty()) {
        error->setError(KPallexError::DataEmpty, 0, QStringLiteral("encrypted data is empty"));
        return false;
    }
    if (encrypted) {
        *out = KPallexAes::decrypt(key, iv, data);
        if (!out->isEmpty())
            return true;
    }
    error->setError(KPallexError::DecryptError, 0, QStringLiteral("encrypted data is empty"));
    return false;
}

void applyPatch(qint64 projectId, const QString &expectedMd5, const QByteArray &base,
                const QByteArray &patch, QByteArray *out, QString *actualMd5, KPallexError *error,
                qint32 *applyResult)
{
    if (error->hasError())
        return;
    KPallexBsPatch patcher;
    const bool ok = patcher.apply(base, patch, out, applyResult);
    logInfo(projectId, QStringLiteral("responsedatahandler::applyPatch"),
            QStringLiteral("applied patch successfully: %1").arg(ok ? 1 : 0));
    if (ok) {
        *actualMd5 = md5Hex(*out);
        logInfo(projectId, QStringLiteral("responsedatahandler::applyPatch"),
                QStringLiteral("actual MD5: %1").arg(*actualMd5));
        if (actualMd5->compare(expectedMd5, Qt::CaseInsensitive) == 0)
            return;
        *applyResult = KPallexError::Md5Mismatch;
    }
    out->clear();
    error->setError(KPallexError::PatchError, 0, QString());
}

bool decompressData(const QByteArray &in, QByteArray *out, qint64 maxSize, KPallexError *error)
{
    if (in.isEmpty()) {
        error->setError(KPallexError::DataEmpty, 0, QStringLiteral("compressed data is empty"));
        return false;
    }
    bool overLimit = false;
    if (inflateData(in, out, maxSize, &overLimit))
        return true;
    if (overLimit)
        error->setError(KPallexError::DataSizeOverLimit, 0,
                        QStringLiteral("DataSizeOverLimited: size = %1").arg(out->size()));
    else
        error->setError(KPallexError::DecompressError, 0,
                        QStringLiteral("decompression error occurred"));
    out->clear();
    return false;
}

} // namespace responsedatahandler

namespace {

// Room for the most the inflate ever holds: the limit and one buffer past it. Growing by
// doubling instead would copy the output at every step and hold the old block beside the new
// one at the end, near twice the document. Pages of the reserve that are never written are
// never made resident. A reserve that cannot be had leaves the output to grow as it goes.
void reserveInflateBound(QByteArray *out, qint64 maxSize, int bufferSize)
{
    const qint64 largest = std::numeric_limits<int>::max() - qint64(bufferSize) - 1;
    try {
        out->reserve(static_cast<int>(qBound<qint64>(0, maxSize, largest) + bufferSize));
    } catch (const std::bad_alloc &) {
        out->squeeze();
    }
}

} // namespace

bool inflateData(const QByteArray &in, QByteArray *out, qint64 maxSize, bool *overLimit)
{
    out->clear();
    if (overLimit)
        *overLimit = false;
    if (in.size() <= 4)
        return false;
    z_stream stream{};
    // 15 window bits plus 32: a zlib or a gzip header is recognised.
    if (inflateInit2(&stream, 47) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    stream.avail_in = static_cast<uInt>(in.size());
    bool ok = true;
    try {
        char buffer[16384];
        reserveInflateBound(out, maxSize, sizeof buffer);
        for (;;) {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_NEED_DICT ||
                result == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            out->append(buffer, static_cast<int>(sizeof buffer - stream.avail_out));
            // At most one buffer past the limit is ever held.
            if (out->size() > maxSize) {
                ok = false;
                if (overLimit)
                    *overLimit = true;
                break;
            }
            if (result == Z_STREAM_END || stream.avail_out != 0)
                break;
        }
    } catch (const std::bad_alloc &) {
        out->clear();
        ok = false;
    }
    inflateEnd(&stream);
    // What the reserve left unused is given back; a large block shrinks in place.
    if (ok)
        out->squeeze();
    return ok;
}
