// Applying a bsdiff patch to a 20 MiB document, beside Debian's bspatch on the same files. The
// files are made once (bsdiff on 20 MiB takes a while) and kept in the temp folder.
#include "exchange/KPallexBinPatch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

constexpr int kDocumentSize = 20 * 1024 * 1024;

struct PatchFiles
{
    QString oldPath, newPath, patchPath, outPath;
    QByteArray oldData, patch, newData;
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

QByteArray document(quint32 seed, int size)
{
    QRandomGenerator generator(seed);
    QByteArray text;
    text.reserve(size + 128);
    while (text.size() < size)
        text += "{\"id\":" + QByteArray::number(generator.bounded(1000000)) +
                ",\"name\":\"module " + QByteArray::number(generator.bounded(100000)) +
                "\",\"value\":{\"weight\":" + QByteArray::number(generator.bounded(1000)) + "}},\n";
    text.truncate(size);
    return text;
}

// A new version: a few thousand scattered edits of the old document.
QByteArray nextVersion(QByteArray bytes)
{
    QRandomGenerator generator(7);
    for (int i = 0; i < 4000; ++i) {
        const int at = generator.bounded(bytes.size() - 64);
        bytes.replace(at, 6, QByteArray::number(generator.bounded(1000000)).rightJustified(6, '0'));
    }
    return bytes;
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
        f.oldData = readAll(f.oldPath);
        f.patch = readAll(f.patchPath);
        f.newData = readAll(f.newPath);
        if (f.oldData.size() != kDocumentSize || f.patch.isEmpty() || f.newData.isEmpty()) {
            f.oldData = document(1, kDocumentSize);
            f.newData = nextVersion(f.oldData);
            writeAll(f.oldPath, f.oldData);
            writeAll(f.newPath, f.newData);
            QProcess::execute("bsdiff", {f.oldPath, f.newPath, f.patchPath});
            f.patch = readAll(f.patchPath);
        }
        return f;
    }();
    return files;
}

void BM_KPallexBsPatch(benchmark::State &state)
{
    const PatchFiles &f = files();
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

// The same work as the tool does it, files in and out included, as bspatch always works.
void BM_KPallexBsPatchWithFiles(benchmark::State &state)
{
    const PatchFiles &f = files();
    KPallexBsPatch patcher;
    for (auto _ : state) {
        QByteArray out;
        qint32 result = -1;
        patcher.apply(readAll(f.oldPath), readAll(f.patchPath), &out, &result);
        writeAll(f.outPath, out);
    }
    state.SetBytesProcessed(state.iterations() * f.newData.size());
}

void BM_DebianBspatch(benchmark::State &state)
{
    const PatchFiles &f = files();
    for (auto _ : state) {
        if (QProcess::execute("bspatch", {f.oldPath, f.outPath, f.patchPath}) != 0) {
            state.SkipWithError("bspatch failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * f.newData.size());
}

} // namespace

BENCHMARK(BM_KPallexBsPatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KPallexBsPatchWithFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DebianBspatch)->Unit(benchmark::kMillisecond)->UseRealTime();
