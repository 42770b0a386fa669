// Search, effective copy and equality of data trees of 10k and 50k modules: ten top groups,
// each with sub-groups of 100 modules; every module carries a few values of each kind and one
// in ten has expired.
#include "exchange/KPallexValue.h"
#include "store/KPallexDataImpl.h"

#include <benchmark/benchmark.h>

#include <QDateTime>

namespace {

constexpr int kModulesPerGroup = 100;
constexpr int kTopGroups = 10;

QSharedPointer<KPallexValue> number(double value)
{
    auto node = QSharedPointer<KPallexValue>::create();
    node->setNumber(value);
    return node;
}

KPallexValueMap moduleValues(int i)
{
    auto text = QSharedPointer<KPallexValue>::create();
    text->setString(QStringLiteral("value of module %1").arg(i));
    auto flag = QSharedPointer<KPallexValue>::create();
    flag->setBool(i % 2 == 0);
    auto object = QSharedPointer<KPallexValue>::create();
    object->setMap({{QStringLiteral("a"), number(i)}, {QStringLiteral("b"), text}});
    auto list = QSharedPointer<KPallexValue>::create();
    list->setList({number(1), number(2), number(i)});
    return {{QStringLiteral("enabled"), flag},
            {QStringLiteral("text"), text},
            {QStringLiteral("weight"), number(i * 0.5)},
            {QStringLiteral("object"), object},
            {QStringLiteral("list"), list}};
}

QSharedPointer<KPallexDataImpl> buildTree(int modules)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    auto root = QSharedPointer<KPallexDataImpl>::create(60, QString());
    const int groupsPerTop = modules / kModulesPerGroup / kTopGroups;
    qint64 nextId = 1000;
    int index = 0;
    for (int t = 0; t < kTopGroups; ++t) {
        auto top = QSharedPointer<KPallexDataImpl>::create(++nextId, QStringLiteral("top"));
        for (int g = 0; g < groupsPerTop; ++g) {
            auto group = QSharedPointer<KPallexDataImpl>::create(++nextId, QStringLiteral("g"));
            for (int m = 0; m < kModulesPerGroup; ++m, ++index) {
                auto module = QSharedPointer<KPallexDataImpl>::create();
                const bool expired = index % 10 == 0;
                module->setData(++nextId, QStringLiteral("module"), now - 3600,
                                expired ? now - 1 : now + 86400, moduleValues(index), false);
                group->addChild(module);
            }
            top->addChild(group);
        }
        root->addChild(top);
    }
    return root;
}

void findById(benchmark::State &state)
{
    const auto tree = buildTree(int(state.range(0)));
    // The last module: the search walks the whole tree.
    const qint64 last = 1000 + state.range(0) + state.range(0) / kModulesPerGroup + kTopGroups;
    if (!tree->findById(last))
        state.SkipWithError("module not found");
    for (auto _ : state)
        benchmark::DoNotOptimize(tree->findById(last));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void effectiveCopy(benchmark::State &state)
{
    const auto tree = buildTree(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tree->effectiveCopy());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Two trees built apart: no shared nodes, so every value is compared.
void equality(benchmark::State &state)
{
    const auto a = buildTree(int(state.range(0)));
    const auto b = buildTree(int(state.range(0)));
    if (!(*a == *b))
        state.SkipWithError("trees differ");
    for (auto _ : state)
        benchmark::DoNotOptimize(*a == *b);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(findById)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(effectiveCopy)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(equality)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
