// Save, read and replace of data files at 1, 5 and 20 MiB, against the floor of the read: AES
// decryption and the MD5 of the same bytes, with nothing else around them.
#include "store/KPallexPublicData.h"

#include "KPallexAes.h"

#include <benchmark/benchmark.h>
#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cstdlib>
#include <vector>

namespace {

// A host of its own in a temporary folder (data, locks, settings), set up before the module
// first reads its environment.
const QString &hostRoot()
{
    static const QString root = [] {
        const QString dir = QDir::tempPath() + QStringLiteral("/kpallex-store-bench-") +
                            QString::number(QCoreApplication::applicationPid());
        QDir().mkpath(dir);
        QFile config(dir + QStringLiteral("/host.ini"));
        if (!config.open(QIODevice::WriteOnly))
            std::abort();
        config.write("[dirs]\nofficeHome=" + dir.toUtf8() + "/office\n");
        qputenv("KPALLEX_HOST_CONFIG", config.fileName().toUtf8());
        qputenv("KPALLEX_LOCK_DIR", (dir + QStringLiteral("/locks")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir + QStringLiteral("/config")).toUtf8());
        return dir;
    }();
    return root;
}

const QByteArray kKey = QByteArrayLiteral("0123456789abcdef");
const QByteArray kIv = QByteArrayLiteral("fedcba9876543210");

QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), int(size / 4));
    return bytes;
}

struct Fixture
{
    explicit Fixture(qint64 size)
    {
        hostRoot();
        document = randomBytes(size);
    }
    bool save(qint64 version)
    {
        return store.setNewData(version, 2, document, kKey, kIv, DataFileKind::Config, nullptr);
    }

    QByteArray document;
    KPallexPublicData store{QString(), 60};
};

void save(benchmark::State &state)
{
    Fixture fixture(state.range(0));
    qint64 version = 0;
    for (auto _ : state) {
        if (!fixture.save(++version))
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void read(benchmark::State &state)
{
    Fixture fixture(state.range(0));
    fixture.save(1);
    for (auto _ : state) {
        KPallexError error;
        if (!fixture.store.readOriginalData(kKey, kIv, &error, nullptr, QStringLiteral("new_v3_%1"),
                                            DataFileKind::Config))
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The rename with the flush of the renamed file; the save before it is not timed.
void replace(benchmark::State &state)
{
    Fixture fixture(state.range(0));
    qint64 version = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.save(++version);
        state.ResumeTiming();
        if (!fixture.store.replaceData(nullptr, DataFileKind::Config))
            state.SkipWithError("replace failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// What a read cannot do without: MD5 over the ciphertext and its decryption into a buffer.
void decryptAndMd5Floor(benchmark::State &state)
{
    const QByteArray cipher = KPallexAes::encrypt(kKey, kIv, randomBytes(state.range(0)));
    std::vector<CryptoPP::byte> plain(cipher.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(QCryptographicHash::hash(cipher, QCryptographicHash::Md5));
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption decryption(
            reinterpret_cast<const CryptoPP::byte *>(kKey.constData()), kKey.size(),
            reinterpret_cast<const CryptoPP::byte *>(kIv.constData()));
        decryption.ProcessData(plain.data(),
                               reinterpret_cast<const CryptoPP::byte *>(cipher.constData()),
                               plain.size());
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(save)->Arg(1 << 20)->Arg(5 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(read)->Arg(1 << 20)->Arg(5 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(replace)->Arg(1 << 20)->Arg(5 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(decryptAndMd5Floor)
    ->Arg(1 << 20)
    ->Arg(5 << 20)
    ->Arg(20 << 20)
    ->Unit(benchmark::kMillisecond);
