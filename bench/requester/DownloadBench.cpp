// A finished configuration download, from the answer's bytes to the document handed over: full
// plain, full compressed and patched, for 1, 5 and 20 MiB documents. The counter "peakMiB" is
// what the handling of the answer adds to the resident memory at its peak (the answer's own
// body excluded), and "documentCopies" that peak in sizes of the document.
#include "../../tests/requester/RequesterTestSupport.h"
#include "../support/ResidentPeak.h"

#include "KPallexAes.h"

#include <algorithm>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace requestertest;

enum Kind
{
    FullPlain = 0,
    FullCompressed = 1,
    Patch = 2
};

const QByteArray kKey = QByteArrayLiteral("responsekey00000");
const QByteArray kIv = QByteArrayLiteral("fedcba9876543210");

// A document that compresses as real configuration text does: repeated structure, varying values.
QByteArray document(qint64 bytes, int salt)
{
    QByteArray out;
    out.reserve(static_cast<int>(bytes) + 64);
    for (int i = 0; out.size() < bytes; ++i)
        out += "{\"id\":" + QByteArray::number(i * 7 + salt) + ",\"name\":\"module" +
               QByteArray::number(i ^ salt) + "\",\"on\":true},";
    out.truncate(static_cast<int>(bytes));
    return out;
}

QByteArray bsdiff(const QByteArray &from, const QByteArray &to)
{
    QTemporaryDir dir;
    const QString oldPath = dir.filePath(QStringLiteral("old"));
    const QString newPath = dir.filePath(QStringLiteral("new"));
    const QString patchPath = dir.filePath(QStringLiteral("patch"));
    for (const auto &[path, bytes] : {std::pair{oldPath, from}, std::pair{newPath, to}}) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    QProcess::execute(QStringLiteral("bsdiff"), {oldPath, newPath, patchPath});
    QFile patch(patchPath);
    patch.open(QIODevice::ReadOnly);
    return patch.readAll();
}

QByteArray probeAnswer(const QByteArray &target, Kind kind)
{
    QJsonObject data{{QStringLiteral("code"), 0},
                     {QStringLiteral("ver"), 5},
                     {QStringLiteral("ret_type"), kind == Patch ? 3 : 2},
                     {QStringLiteral("md5"), md5Of(target)},
                     {QStringLiteral("url"), QStringLiteral("https://cdn/full")}};
    if (kind == Patch) {
        data.insert(QStringLiteral("diff_url"), QStringLiteral("https://cdn/patch"));
        data.insert(QStringLiteral("diff_ver"), 1);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

void answer(FakeNetworkManager &network, KPallexRequester &requester, const QByteArray &body,
            const QVariantMap &headers)
{
    FakeNetworkReply reply(network.last());
    reply.body = body;
    reply.responseHeaders = headers;
    requester.onNetworkReadyRead(&reply);
    requester.onNetworkFinished(&reply);
}

void BM_OnDownload(benchmark::State &state)
{
    const qint64 size = state.range(0) * 1024 * 1024;
    const auto kind = static_cast<Kind>(state.range(1));
    const QByteArray base = document(size, 1);
    const QByteArray target = document(size, 2);
    QByteArray payload = target;
    if (kind == FullCompressed)
        payload = qCompress(target).mid(4); // the bare zlib stream
    else if (kind == Patch)
        payload = bsdiff(base, target);
    const QByteArray body = KPallexAes::encrypt(kKey, kIv, payload);
    const QVariantMap downloadHeaders{{QStringLiteral("Etag"), md5Of(body)},
                                      {QStringLiteral("X-Vane-Encrypted"), true}};
    QVariantMap probeHeaders{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    if (kind == FullCompressed)
        probeHeaders.insert(QStringLiteral("X-Vane-Compress-On"), 1);
    const QByteArray probe = probeAnswer(target, kind);

    const QSharedPointer<QSettings> settings = KPallexConfig::createSettingsStore();
    const auto config = QSharedPointer<KPallexConfig>::create(settings.toWeakRef());
    const auto network = QSharedPointer<FakeNetworkManager>::create();
    FakeOwner owner;
    owner.setConfig(config.toWeakRef());
    KPallexError error;
    owner.store->setNewData(4, 2, base, kKey, kIv, DataFileKind::Config, &error);
    KPallexRequester requester(QWeakPointer<INetworkManager>(network), config.toWeakRef(), &owner);
    benchsupport::ResidentPeak peak;
    double peakMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RequestParams params;
        params.m_projectId = replytest::kProjectId;
        params.m_configVersion = 4;
        requester.request(params);
        answer(*network, requester, probe, probeHeaders);
        owner.handedOver.clear();
        peak.restart();
        state.ResumeTiming();
        answer(*network, requester, body, downloadHeaders);
        state.PauseTiming();
        peakMiB = std::max(peakMiB, peak.aboveRestartMiB());
        if (owner.handedOver.size() != 1 || owner.handedOver[0].config.data != target)
            state.SkipWithError("the download did not hand the document over");
        owner.handedOver.clear();
        requester.finish();
        network->created.clear();
        network->sent.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peakMiB"] = peakMiB;
    state.counters["documentCopies"] = peakMiB * 1024 * 1024 / static_cast<double>(size);
}

BENCHMARK(BM_OnDownload)
    ->ArgNames({"MiB", "kind"})
    ->ArgsProduct({{1, 5, 20}, {FullPlain, FullCompressed, Patch}})
    ->Unit(benchmark::kMillisecond);

} // namespace
