// Any bytes as every protobuf document the service sends: probe answer, ids answer, stored
// block, language probe and language pack.
#include "exchange/KPallexResolveData.h"
#include "store/KPallexDataImpl.h"

#include "FuzzTranslations.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A view of the fuzzer's buffer without a copy, valid only during this call.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    ResponsePayload payload;
    payload.format = 2;
    payload.data = bytes;
    ProbeResult probe;
    QByteArray head, tail;
    // Starts as the input's size and, like head, tail and error, is passed to later calls without
    // being reset here.
    qint64 length = bytes.size();
    KPallexError error;
    KPallexResolveData::resolveProbeData(60, payload, probe, head, tail, length, &error, 0);
    KPallexResolveData::resolveLangProbeData(60, payload, probe, head, tail, &error);

    qint64 version = 0;
    QList<qint64> ids;
    KPallexResolveData::resolveRequestData(60, payload, version, ids, head, tail, length, &error);

    KPallexDataImpl root(60, QString());
    FuzzTranslations translations;
    // Takes the ids as they stand after resolveRequestData(), so one input can supply both the id
    // list and the document.
    KPallexResolveData::resolvePublicData(2, bytes, ids, &root, &translations, &error, bytes);

    const QSharedPointer<VersionResponse> response = createVersionResponse(2);
    response->initVersionData(bytes, &error);
    // Asked for even when initVersionData() has set the error.
    response->contentMd5(&error);
    return 0;
}
