// What the module pays per registry value and per named-mutex try.
#include <platform/NamedMutex.h>
#include <platform/Registry.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using kplatform::RegistryHive;
using kplatform::RegistryKey;
using kplatform::RegistryValue;

const char *const kKey = "Software\\Halvern\\Vivura\\6.0\\Common";

// A settings file the size of a module's: `values` other values beside the one read.
RegistryKey filledKey(int values)
{
    RegistryKey key(RegistryHive::CurrentUser, kKey);
    for (int i = 0; i < values; ++i)
        key.write("filler" + std::to_string(i), RegistryValue::fromText(u"a value of some length"));
    key.write("InfoHD3_C", RegistryValue::fromText(u"0123456789abcdef0123456789abcdef"));
    return key;
}

void readUnchanged(benchmark::State &state)
{
    const RegistryKey key = filledKey(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(key.read("InfoHD3_C"));
}
BENCHMARK(readUnchanged)->Arg(10)->Arg(500);

// Every write syncs the file to disk, so this is the cost of one durable change.
void write(benchmark::State &state)
{
    RegistryKey key = filledKey(static_cast<int>(state.range(0)));
    uint32_t day = 0;
    for (auto _ : state)
        key.write("InfoHD3t", RegistryValue::fromDword(++day));
}
BENCHMARK(write)->Arg(10)->Arg(500);

void mutexTryAndUnlock(benchmark::State &state)
{
    kplatform::NamedMutex mutex("tavo_kpallex_60");
    for (auto _ : state) {
        benchmark::DoNotOptimize(mutex.tryLock(0));
        mutex.unlock();
    }
}
BENCHMARK(mutexTryAndUnlock);

} // namespace
