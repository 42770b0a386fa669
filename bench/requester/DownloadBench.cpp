// A whole update in a real project reply, from the download's answer to the new tree handed to
// the getters: the download checked, decrypted and inflated or patched, the new data file
// written, the ids answered, the document resolved, the files swapped, the shared state written
// and the tree swapped in, with the reply holding the previous version's tree as a running
// host does. Full plain, full compressed and patched, for documents of about 1, 5 and 20 MiB of
// the project's own protobuf schema, 1% of whose modules change. The counter "peakMiB" is what
// the update adds to the resident memory at its peak (the answer's own body excluded, as the
// network layer holds it), and "documentCopies" that peak in sizes of the document.
#include "../engine/ReplyBenchSupport.h"
#include "../support/ResidentPeak.h"

#include "../../tests/requester/FakeNetworkManager.h"

#include "KPallexAes.h"
#include "exchange/KPallexValue.h"

#include "ids.pb.h"
#include "version.pb.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace replybench;
using kpallex::test::FakeNetworkManager;
using kpallex::test::FakeNetworkReply;

enum Kind
{
    FullPlain = 0,
    FullCompressed = 1,
    Patch = 2
};

const QByteArray kResponseKey = QByteArrayLiteral("responsekey00000");
const QByteArray kIv = QByteArrayLiteral("fedcba9876543210");
const QVariantMap kFilters{{QStringLiteral("lang"), QStringLiteral("de_DE")}};
constexpr qint64 kHeldVersion = 4;
constexpr qint64 kNewVersion = 5;

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QByteArray bsdiff(const QByteArray &from, const QByteArray &to)
{
    QTemporaryDir dir;
    const QString oldPath = dir.filePath(QStringLiteral("old"));
    const QString newPath = dir.filePath(QStringLiteral("new"));
    const QString patchPath = dir.filePath(QStringLiteral("patch"));
    for (const auto &[path, bytes] : {std::pair{oldPath, from}, std::pair{newPath, to}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QByteArray();
    }
    if (QProcess::execute(QStringLiteral("bsdiff"), {oldPath, newPath, patchPath}) != 0)
        return QByteArray();
    QFile patch(patchPath);
    return patch.open(QIODevice::ReadOnly) ? patch.readAll() : QByteArray();
}

QByteArray probeAnswer(const QByteArray &target, Kind kind)
{
    clientv3::GetVersionResponse answer;
    clientv3::GetVersionData *data = answer.mutable_data();
    data->set_ver(kNewVersion);
    data->set_ret_type(kind == Patch ? 3 : 2);
    data->set_md5(md5Of(target).toStdString());
    data->set_url("https://cdn/full");
    if (kind == Patch) {
        data->set_diff_url("https://cdn/patch");
        data->set_diff_ver(1); // the patch algorithm: BSDIFF40
    }
    return QByteArray::fromStdString(answer.SerializeAsString());
}

QByteArray idsAnswer()
{
    clientv3::GetIDSResponse answer;
    answer.mutable_data()->set_ver(kNewVersion);
    return KPallexAes::encrypt(kResponseKey, kIv,
                               QByteArray::fromStdString(answer.SerializeAsString()));
}

void answer(FakeNetworkManager &network, KPallexReply &reply, const QByteArray &body,
            const QVariantMap &headers)
{
    FakeNetworkReply response(network.last());
    response.body = body;
    response.responseHeaders = headers;
    reply.onNetworkReadyRead(&response);
    reply.onNetworkFinished(&response);
}

// What the reply answers for the first changed module after the update.
bool showsNewVersion(KPallexReply &reply, qint64 moduleId)
{
    const QSharedPointer<KPallexData> data = reply.getData(moduleId);
    const QSharedPointer<KPallexValue> generation =
        data ? data->values().value(QStringLiteral("generation")) : nullptr;
    return generation && generation->number() == 1;
}

void BM_WholeUpdate(benchmark::State &state)
{
    const qint64 size = state.range(0) * 1024;
    const auto kind = static_cast<Kind>(state.range(1));
    useOfficeHome();
    const int modules = static_cast<int>(std::max<qint64>(100, size / 2048));
    const QList<qint64> changed = spreadIds(modules, std::max(1, modules / 100));
    DocumentShape shape{modules, 0, changed, 0};
    shape.padding = paddingFor(kProtobuf, shape, size);
    const QByteArray base = configurationDocument(kProtobuf, shape);
    shape.generation = 1;
    const QByteArray target = configurationDocument(kProtobuf, shape);
    QByteArray payload = target;
    if (kind == FullCompressed)
        payload = qCompress(target).mid(4); // the bare zlib stream
    else if (kind == Patch)
        payload = bsdiff(base, target);
    if (payload.isEmpty()) {
        state.SkipWithError("the answer could not be made");
        return;
    }
    const QByteArray body = KPallexAes::encrypt(kResponseKey, kIv, payload);
    const QVariantMap downloadHeaders{{QStringLiteral("Etag"), md5Of(body)},
                                      {QStringLiteral("X-Vane-Encrypted"), true}};
    QVariantMap probeHeaders{
        {QStringLiteral("Content-Type"), QStringLiteral("application/x-protobuf")}};
    if (kind == FullCompressed)
        probeHeaders.insert(QStringLiteral("X-Vane-Compress-On"), 1);
    const QVariantMap idsHeaders{
        {QStringLiteral("Content-Type"), QStringLiteral("application/x-protobuf")},
        {QStringLiteral("X-Vane-Encrypted"), true}};
    const QByteArray probe = probeAnswer(target, kind);
    const QByteArray ids = idsAnswer();

    BenchProject project;
    benchsupport::ResidentPeak peak;
    double peakMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A running host: the held version on disk and its tree in the reply, the probe of a
        // new version answered, its download under way.
        if (!storeCurrentDocument(kProtobuf, base, kHeldVersion)) {
            state.SkipWithError("the data file could not be stored");
            break;
        }
        const auto network = QSharedPointer<FakeNetworkManager>::create();
        auto reply = project.makeReply(network);
        // The ids of a run are stored for the filters the host set.
        reply->initFilters(kFilters);
        reply->start();
        answer(*network, *reply, probe, probeHeaders);
        peak.restart();
        state.ResumeTiming();
        answer(*network, *reply, body, downloadHeaders);
        answer(*network, *reply, ids, idsHeaders);
        state.PauseTiming();
        peakMiB = std::max(peakMiB, peak.aboveRestartMiB());
        if (!showsNewVersion(*reply, changed.first())) {
            state.SkipWithError("the update did not reach the getters");
            break;
        }
        reply.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["document_MiB"] = double(target.size()) / (1024.0 * 1024.0);
    state.counters["peakMiB"] = peakMiB;
    state.counters["documentCopies"] = peakMiB * 1024 * 1024 / static_cast<double>(target.size());
}

} // namespace

// Sizes in KiB; the largest stays under the module's 20 MiB limit.
BENCHMARK(BM_WholeUpdate)
    ->ArgNames({"KiB", "kind"})
    ->ArgsProduct({{1024, 5 * 1024, 20 * 1024 - 512}, {FullPlain, FullCompressed, Patch}})
    ->Unit(benchmark::kMillisecond);
