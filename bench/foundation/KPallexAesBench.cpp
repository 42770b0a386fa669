// AES-128-CBC encryption and decryption at the sizes the module meets: a small response, a
// typical data file and the 20 MiB size limit. Compare with `openssl speed -evp aes-128-cbc`.
#include "KPallexAes.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

namespace {

const QByteArray kKey = QByteArrayLiteral("0123456789abcdef");
const QByteArray kIv = QByteArrayLiteral("fedcba9876543210");

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), int(size / 4));
    return bytes;
}

void encrypt(benchmark::State &state)
{
    const QByteArray plain = randomBytes(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(KPallexAes::encrypt(kKey, kIv, plain));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void decrypt(benchmark::State &state)
{
    const QByteArray cipher = KPallexAes::encrypt(kKey, kIv, randomBytes(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(KPallexAes::decrypt(kKey, kIv, cipher));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(encrypt)->Arg(64 << 10)->Arg(1 << 20)->Arg(20 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(decrypt)->Arg(64 << 10)->Arg(1 << 20)->Arg(20 << 20)->Unit(benchmark::kMicrosecond);
