// orrery.getData called from a page on a project of 10k modules, p50 and p99 per call, beside
// the same page calling a plain native function of its QJSEngine that returns the same text:
// the floor of any call from a page into C++; and the module's own body of the call, given an
// argument object made in C++, which is what the page pays for besides the engine's bridge. The
// module is the real one, its data fetched from the local service, the engine the host's own.
// The page's benchmark also reports its percentiles over the floor's, taken in the same run.
#include "../support/Latencies.h"

#include "EndToEndFixture.h"

#include <jscore/ZebJsEngine.h>
#include <vodizod/vodizod.h>

#include "jsapi/KJObjOrrery.h"
#include "jsapi/KJSONValue.h"
#include "jsapi/KOrreryJsApiHandle.h"

#include <KPallexData.h>
#include <KPallexManager.h>

#include <benchmark/benchmark.h>

#include <QJSEngine>
#include <QJSValue>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

extern "C" KPallexManager *GetKPallexManagerInstance();

namespace {

constexpr qint64 kProject = 60;
constexpr int kModules = 10000;
constexpr int kModulesPerGroup = 100;
// Near the end of the tree.
constexpr qint64 kAskedModule = kModules - 50;

QByteArray tenThousandModules()
{
    QByteArray text;
    for (int first = 0; first < kModules; first += kModulesPerGroup) {
        text += "content { mg_id: " + QByteArray::number(1000000 + first) + " mg_name: \"g\" ";
        for (int id = first + 1; id <= first + kModulesPerGroup; ++id)
            text += "modules { id: " + QByteArray::number(id) +
                    " name: \"m\" effective_time: 1000 expire_time: 4102444800 value { fields { "
                    "key: \"size\" value { number_value: " +
                    QByteArray::number(id) +
                    " } } fields { key: \"visible\" value { bool_value: true } } } } ";
        text += "} ";
    }
    return text;
}

// A native of the page's own: what a call from a page costs at least.
class NativeText : public QObject
{
    Q_OBJECT
public:
    explicit NativeText(const QString &text) : m_text(text) {}
    Q_INVOKABLE QString text() const { return m_text; }

private:
    const QString m_text;
};

// The service, the module with the project's data, and the engine with one page.
class PageWorld
{
public:
    static PageWorld &instance()
    {
        static PageWorld world;
        return world;
    }

    bool ready() const { return m_ready; }
    QJSValue function(const char *name) const
    {
        return m_engine->pageEngine(QStringLiteral("bench"))
            ->globalObject()
            .property(QLatin1String(name));
    }

private:
    PageWorld()
    {
        static int argc = 1;
        static char name[] = "kpallex_jsapi_bench";
        static char *argv[] = {name, nullptr};
        m_app = std::make_unique<KCoreApplication>(argc, argv);
        if (!m_machine.start() || !kpallex::test::publishVersion(m_machine.publishedDir(), kProject,
                                                                 1, tenThousandModules()))
            return;
        KPallexManager *manager = GetKPallexManagerInstance();
        manager->init();
        if (!kpallex::test::waitUntil(
                [&] { return !manager->getData(kProject, kAskedModule).isNull(); }, 60000))
            return;
        const QString text = manager->getData(kProject, kAskedModule)->toJsonString();
        m_engine = std::make_unique<ZebJsEngine>();
        static const char16_t global[] = u"orrery";
        if (GetExtensionJsApiObj()(reinterpret_cast<std::intptr_t>(global), 0) != S_OK)
            return;
        QString error;
        m_engine->openPage(QStringLiteral("bench"),
                           QStringLiteral("function viaOrrery() { return orrery.getData({childid: "
                                          "%1}).result; }\n"
                                          "function viaNative() { return native.text(); }\n")
                               .arg(kAskedModule),
                           &error);
        QJSEngine *page = m_engine->pageEngine(QStringLiteral("bench"));
        m_native = std::make_unique<NativeText>(text);
        page->globalObject().setProperty(QStringLiteral("native"),
                                         page->newQObject(m_native.get()));
        m_ready = function("viaOrrery").call().toString() == text &&
                  function("viaNative").call().toString() == text;
    }

    std::unique_ptr<KCoreApplication> m_app;
    kpallex::test::EndToEndMachine m_machine;
    std::unique_ptr<ZebJsEngine> m_engine;
    std::unique_ptr<NativeText> m_native;
    bool m_ready = false;
};

// Microseconds of one call of a page's function.
double timedCall(QJSValue &function)
{
    const auto start = std::chrono::steady_clock::now();
    QJSValue text = function.call();
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(text);
    return std::chrono::duration<double, std::micro>(end - start).count();
}

struct Percentiles
{
    double p50;
    double p99;
};

Percentiles reportPercentiles(benchmark::State &state, std::vector<double> &micros,
                              const std::string &prefix = std::string())
{
    const Percentiles at{benchsupport::percentile(micros, 0.50),
                         benchsupport::percentile(micros, 0.99)};
    state.counters[prefix + "p50_us"] = at.p50;
    state.counters[prefix + "p99_us"] = at.p99;
    return at;
}

// The world, or null with the benchmark skipped when it could not be set up.
PageWorld *readyWorld(benchmark::State &state)
{
    PageWorld &world = PageWorld::instance();
    if (world.ready())
        return &world;
    state.SkipWithError("the page could not read the project's data");
    return nullptr;
}

void BM_PageNativeFloor(benchmark::State &state)
{
    PageWorld *world = readyWorld(state);
    if (!world)
        return;
    QJSValue native = world->function("viaNative");
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state)
        micros.push_back(timedCall(native));
    reportPercentiles(state, micros);
}

// The page's call and the floor taken by turns, so that both see the same load of a shared
// machine, and the bridge's cost reported as their ratio.
void BM_PageGetData(benchmark::State &state)
{
    PageWorld *world = readyWorld(state);
    if (!world)
        return;
    QJSValue orrery = world->function("viaOrrery");
    QJSValue native = world->function("viaNative");
    std::vector<double> micros;
    std::vector<double> floorMicros;
    micros.reserve(1 << 20);
    floorMicros.reserve(1 << 20);
    for (auto _ : state) {
        micros.push_back(timedCall(orrery));
        floorMicros.push_back(timedCall(native));
    }
    const Percentiles page = reportPercentiles(state, micros);
    const Percentiles floor = reportPercentiles(state, floorMicros, "floor_");
    state.counters["p50_over_floor"] = page.p50 / floor.p50;
    state.counters["p99_over_floor"] = page.p99 / floor.p99;
}

// The module's getData body alone, as the engine calls it, without a page.
void BM_ModuleGetDataBody(benchmark::State &state)
{
    if (!readyWorld(state))
        return;
    KJSONValue *argument = new KJSONValue;
    argument->setInt(QStringLiteral("childid"), std::int32_t(kAskedModule));
    JsVariant arg;
    arg.takeObject(argument, VT_DISPATCH);
    JsArgList args{1, &arg};
    JsContext context{1, 0};
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        JsVariant result;
        JsVariant exception;
        const auto start = std::chrono::steady_clock::now();
        const HRESULT status =
            KOrreryJsApiHandle::instance()->getData(&context, &args, &result, &exception);
        result.clear();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(status);
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    reportPercentiles(state, micros);
}

} // namespace

BENCHMARK(BM_PageNativeFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModuleGetDataBody)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageGetData)->Unit(benchmark::kMicrosecond);

#include "PageCallBench.moc"
