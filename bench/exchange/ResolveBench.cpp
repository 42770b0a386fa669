// Resolving a stored configuration document into a data tree, in both protocol modes: groups of
// modules of which every other one is marked is_filtered, against an ids list of 10k ids.
#include "exchange/KPallexResolveData.h"
#include "store/KPallexDataImpl.h"

#include "base.pb.h"
#include "version.pb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <map>
#include <tuple>

namespace {

// The ids list has this length whatever the size of the tree, so cases differ in the document and
// not in the list.
constexpr int kIds = 10000;
constexpr qint64 kStart = 1'600'000'000;
constexpr qint64 kEnd = 4'102'444'800;

qint64 moduleId(int group, int module)
{
    // Ids stay unique while a group has at most a million modules: group 2, module 5 gives
    // 2000006. The product is taken in 64 bits.
    return qint64(group) * 1'000'000 + module + 1;
}

QByteArray protobufDocument(int groups, int modules)
{
    clientv3::GetVersionData data;
    for (int g = 0; g < groups; ++g) {
        clientv3::ModuleGroupItem *group = data.add_content();
        group->set_mg_id(g + 1);
        group->set_mg_name("group " + std::to_string(g));
        for (int m = 0; m < modules; ++m) {
            clientv3::ModuleItem *item = group->add_modules();
            item->set_id(moduleId(g, m));
            item->set_name("module " + std::to_string(m));
            item->set_effective_time(kStart);
            item->set_expire_time(kEnd);
            // Odd positions are the marked ones; idsFor relies on this and must change with it.
            item->set_is_filtered(m % 2 == 1);
            auto &fields = *item->mutable_value()->mutable_fields();
            fields["enabled"].set_bool_value(true);
            fields["weight"].set_number_value(m);
            fields["label"].set_string_value("value of " + std::to_string(m));
        }
    }
    return QByteArray::fromStdString(data.SerializeAsString());
}

QByteArray jsonDocument(int groups, int modules)
{
    QJsonArray content;
    for (int g = 0; g < groups; ++g) {
        QJsonArray items;
        for (int m = 0; m < modules; ++m) {
            // Ids and times go in as doubles, which hold whole numbers of this size exactly.
            items.append(QJsonObject{
                {"id", double(moduleId(g, m))},
                {"name", QStringLiteral("module %1").arg(m)},
                {"effective_time", double(kStart)},
                {"expire_time", double(kEnd)},
                {"is_filtered", m % 2 == 1},
                {"value", QJsonObject{{"enabled", true},
                                      {"weight", m},
                                      {"label", QStringLiteral("value of %1").arg(m)}}}});
        }
        content.append(QJsonObject{
            {"mg_id", g + 1}, {"mg_name", QStringLiteral("group %1").arg(g)}, {"modules", items}});
    }
    return QJsonDocument(QJsonObject{{"content", content}}).toJson(QJsonDocument::Compact);
}

// The marked modules named by the ids, spread over all groups.
QList<qint64> idsFor(int groups, int modules)
{
    QList<qint64> ids;
    ids.reserve(kIds);
    // Goes round the groups, taking the next odd position after each full round. With 10 groups, i
    // = 23 gives group 3, module 5, id 3000006.
    for (int i = 0; ids.size() < kIds; ++i) {
        const int g = i % groups;
        const int m = 2 * (i / groups) + 1;
        // Once the marked modules run out, negative ids that match no module fill the list. With
        // 10 groups of 1000 that is from i = 5000 on, where m reaches 1001, so half the list
        // matches nothing; with 100 groups of 10000, m stays below 200 and all ids match.
        ids.append(m < modules ? moduleId(g, m) : -(i + 1));
    }
    return ids;
}

const QByteArray &document(int mode, int groups, int modules)
{
    // The library may call a case several times while it settles the iteration count, so each
    // document is built once and kept until exit. References into a std::map stay valid as other
    // entries are added.
    static std::map<std::tuple<int, int, int>, QByteArray> cache;
    QByteArray &bytes = cache[{mode, groups, modules}];
    if (bytes.isEmpty())
        bytes = mode == 1 ? jsonDocument(groups, modules) : protobufDocument(groups, modules);
    return bytes;
}

void BM_ResolveStoredDocument(benchmark::State &state)
{
    const int mode = int(state.range(0));
    const int groups = int(state.range(1));
    const int modules = int(state.range(2));
    const QByteArray &bytes = document(mode, groups, modules);
    const QList<qint64> ids = idsFor(groups, modules);
    qint64 count = 0;
    for (auto _ : state) {
        // A fresh tree for each iteration, so nothing carries over; building and destroying it are
        // part of the measured time.
        KPallexDataImpl root(60, QString());
        KPallexError error;
        KPallexResolveData::resolvePublicData(mode, bytes, ids, &root, nullptr, &error,
                                              QByteArray());
        if (error.hasError()) {
            state.SkipWithError("resolution failed");
            break;
        }
        // Taken after each resolution; the counter below reports the last one.
        count = root.count();
        benchmark::DoNotOptimize(count);
    }
    state.counters["modules"] = double(count);
    state.counters["document_MiB"] = bytes.size() / 1048576.0;
    // The rate counts every module in the document, marked ones included, not the number the tree
    // reports.
    state.SetItemsProcessed(state.iterations() * qint64(groups) * modules);
}

} // namespace

// The two sizes hold 10 thousand and 1 million modules, each in mode 1 (JSON) and mode 2
// (protobuf).
BENCHMARK(BM_ResolveStoredDocument)
    ->ArgNames({"mode", "groups", "modules_per_group"})
    ->Args({1, 10, 1000})
    ->Args({2, 10, 1000})
    ->Args({1, 100, 10000})
    ->Args({2, 100, 10000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
