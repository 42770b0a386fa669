// Any bytes as a stored configuration document, read both ways: the direct tree reader and the
// protobuf models. The reader may decline anything, but what it takes the runtime must take
// too, and the tree it builds must be the models' tree node for node; what it declines it must
// leave the root untouched by.
//
// Input: the low two bits of the first byte give how many of the following bytes are ids (each
// a signed byte, so marked modules are both named and left out); the rest is the document.
#include "exchange/KPallexProtobufTreeReader.h"
#include "exchange/KPallexProtocolModels.h"
#include "store/KPallexClock.h"
#include "store/KPallexDataImpl.h"

#include "DataTreeDifference.h"
#include "version.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Counts and effectiveness are judged against one moment for both reads.
class FixedClock : public KPallexClock
{
public:
    qint64 secsSinceEpoch() const override { return 1'700'000'000; }
};

[[noreturn]] void disagree(const char *what, const QString &detail)
{
    std::fprintf(stderr, "tree reader and models disagree: %s %s\n", what,
                 detail.toUtf8().constData());
    std::abort();
}

void compareReads(const QByteArray &document, const QList<qint64> &ids)
{
    KPallexDataImpl models(60, QString());
    KPallexError modelError;
    const QSharedPointer<VersionResponse> response = createVersionResponse(ProtocolMode::Protobuf);
    response->initVersionData(document, &modelError);
    const bool parsed = !modelError.hasError();
    if (parsed)
        response->resolveContent(ids, &models, &modelError);

    KPallexDataImpl direct(60, QString());
    if (protobuftree::readContent(document, KPallexIdSet(ids.cbegin(), ids.cend()), &direct)) {
        if (!parsed)
            disagree("the reader took a document the runtime refuses", QString());
        const QString difference = kpallex::test::dataTreeDifference(models, direct);
        if (!difference.isEmpty())
            disagree("the trees differ at", difference);
    } else {
        KPallexDataImpl untouched(60, QString());
        const QString difference = kpallex::test::dataTreeDifference(untouched, direct);
        if (!difference.isEmpty())
            disagree("a declined document changed the root at", difference);
    }

    // Whichever way it goes, the resolver answers as the models do.
    KPallexDataImpl resolved(60, QString());
    KPallexError error;
    KPallexResolveData::resolvePublicData(ProtocolMode::Protobuf, document, ids, &resolved, nullptr,
                                          &error, QByteArray());
    if (error.hasError() != !parsed)
        disagree("the resolver's error is", QString::number(error.code()));
    if (parsed) {
        const QString difference = kpallex::test::dataTreeDifference(models, resolved);
        if (!difference.isEmpty())
            disagree("the resolved tree differs at", difference);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const FixedClock clock;
    KPallexClock::install(&clock);
    // The runtime logs every string it refuses; at fuzzing speed that is most of the time.
    static const bool quiet = (google::protobuf::SetLogHandler(nullptr), true);
    Q_UNUSED(quiet);

    QList<qint64> ids;
    size_t at = 0;
    if (size > 0) {
        const size_t count = data[0] & 3u;
        for (at = 1; at <= count && at < size; ++at)
            ids.append(static_cast<qint8>(data[at]));
    }
    const QByteArray document = QByteArray::fromRawData(reinterpret_cast<const char *>(data + at),
                                                        static_cast<int>(size - at));
    compareReads(document, ids);

    // Mutated bytes seldom stay in the encoding the reader takes. The same content as the
    // runtime writes it (without the parts the reader leaves to the models) mostly is, so the
    // trees are compared for nearly every document the runtime parses.
    clientv3::GetVersionData message;
    if (message.ParseFromArray(document.constData(), document.size())) {
        message.clear_i18n();
        message.clear_full();
        message.DiscardUnknownFields();
        compareReads(QByteArray::fromStdString(message.SerializeAsString()), ids);
    }
    return 0;
}
