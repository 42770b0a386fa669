// Applying a bsdiff patch to a 20 MiB configuration document of 10k modules of which 1% changed,
// as the service sends one between two versions. The module's applier is measured in memory
// and, beside Debian's bspatch, as a process of the same form (two files in, one out), so that
// the two compare like with like. The files are made once per run (bsdiff on 20 MiB takes a
// while); every program runs with a time limit, so a stuck one fails its case instead of
// holding the run.
#include "../engine/ReplyBenchSupport.h"
#include "exchange/KPallexBinPatch.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <chrono>

#include <benchmark/benchmark.h>

namespace {

using namespace replybench;

constexpr int kModules = 10000;
// Just under the module's 20 MiB limit, which the applier enforces on its output.
constexpr qint64 kDocumentSize = 20 * 1024 * 1024 - 512 * 1024;
constexpr int kPatchMakingMs = 15 * 60 * 1000;
constexpr int kApplyMs = 60 * 1000;

struct PatchFiles
{
    QString oldPath, newPath, patchPath, outPath;
    QByteArray oldData, patch, newData;
    QString fault; // why the files could not be made
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Runs a program with nothing on its input; false when it failed or ran past the limit.
bool run(const QString &program, const QStringList &arguments, int limitMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted())
        return false;
    process.closeWriteChannel();
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

const PatchFiles &files()
{
    static const PatchFiles files = [] {
        PatchFiles f;
        const QString dir = QDir::tempPath() + QStringLiteral("/kpallex-patch-bench");
        QDir().mkpath(dir);
        f.oldPath = dir + "/old";
        f.newPath = dir + "/new";
        f.patchPath = dir + "/patch";
        f.outPath = dir + "/out";
        DocumentShape shape{kModules, 0, spreadIds(kModules, kModules / 100), 0};
        shape.padding = paddingFor(kProtobuf, shape, kDocumentSize);
        f.oldData = configurationDocument(kProtobuf, shape);
        shape.generation = 1;
        f.newData = configurationDocument(kProtobuf, shape);
        if (!writeAll(f.oldPath, f.oldData) || !writeAll(f.newPath, f.newData))
            f.fault = QStringLiteral("the documents could not be written");
        else if (!run(QStringLiteral("bsdiff"), {f.oldPath, f.newPath, f.patchPath},
                      kPatchMakingMs))
            f.fault = QStringLiteral("bsdiff failed or ran too long");
        f.patch = readAll(f.patchPath);
        return f;
    }();
    return files;
}

bool ready(benchmark::State &state, const PatchFiles &f)
{
    if (f.fault.isEmpty())
        return true;
    state.SkipWithError(f.fault.toStdString().c_str());
    return false;
}

void BM_KPallexBsPatchInMemory(benchmark::State &state)
{
    const PatchFiles &f = files();
    if (!ready(state, f))
        return;
    KPallexBsPatch patcher;
    for (auto _ : state) {
        QByteArray out;
        qint32 result = -1;
        if (!patcher.apply(f.oldData, f.patch, &out, &result) || out != f.newData) {
            state.SkipWithError("patch failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["patch_KiB"] = f.patch.size() / 1024.0;
    state.SetBytesProcessed(state.iterations() * f.newData.size());
}

// The mean of the module's process case, for the ratio the Debian case reports.
double g_kpallexProcessMs = 0;

// 0: the module's applier as a program; 1: Debian's bspatch. Both file to file.
void BM_BsPatchProcess(benchmark::State &state)
{
    const bool debian = state.range(0) != 0;
    const PatchFiles &f = files();
    if (!ready(state, f))
        return;
    const QString program = debian ? QStringLiteral("bspatch") : QStringLiteral(KPALLEX_BSPATCH);
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = run(program, {f.oldPath, f.outPath, f.patchPath}, kApplyMs);
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (!ok) {
            state.SkipWithError("the patch program failed or ran too long");
            break;
        }
    }
    if (!state.error_occurred() && readAll(f.outPath) != f.newData)
        state.SkipWithError("the patched file differs from the new version");
    const double meanMs = totalMs / double(std::max<int64_t>(1, state.iterations()));
    if (!debian)
        g_kpallexProcessMs = meanMs;
    else if (g_kpallexProcessMs > 0)
        state.counters["kpallex_vs_bspatch"] = g_kpallexProcessMs / meanMs;
    state.counters["patch_KiB"] = f.patch.size() / 1024.0;
    state.SetBytesProcessed(state.iterations() * f.newData.size());
}

} // namespace

BENCHMARK(BM_KPallexBsPatchInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BsPatchProcess)
    ->ArgName("debian")
    ->Arg(0)
    ->Arg(1)
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
