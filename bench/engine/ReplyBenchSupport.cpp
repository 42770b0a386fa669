/*
 * Builds synthetic configuration documents, stores or resolves them, and ties a reply to receivers
 * whose notices can be counted. A case calls useOfficeHome first: it creates the application
 * object and sets the home that storeCurrentDocument then writes under. BenchProject makes the
 * reply from the same file key and IV the stored document was written with, and HostWatchers
 * subscribes its receivers to that reply. Notices raise one shared total on the watchers' own
 * thread, so drain has to run before the total is read, or notices still queued are missed.
 */
#include "ReplyBenchSupport.h"

#include "exchange/KPallexResolveData.h"
#include "foundation/KPallexUtils.h"
#include "store/KPallexPublicData.h"

#include "version.pb.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <string>

namespace replybench {

namespace {

const QString kFileKey = QStringLiteral("0123456789abcdef");
const QString kIv = QStringLiteral("fedcba9876543210");
// The form Qt's SLOT() macro yields: the leading 1 marks a slot. The rest must match the signature
// of NoticeCounter::onDataChanged; the compiler cannot check it, so a renamed slot shows only at
// run time.
const char kReceiverSlot[] = "1onDataChanged(qint64,qint64)";

KPallexItem projectItem()
{
    return KPallexItem(kProject, 3600, QStringLiteral("skv0000000"), QStringLiteral("skv1111111"),
                       QStringLiteral("responsekey00000"), QStringLiteral("responsekey11111"),
                       kFileKey, kIv, QStringLiteral("application/x-protobuf"));
}

QCoreApplication &application()
{
    // QCoreApplication keeps references to argc and argv, so they are static and outlive it.
    static int argc = 1;
    static char name[] = "kpallex_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Letters that vary as real texts do: a run of one letter would compress to nothing and would
// make bsdiff's search quadratic.
std::string paddingText(int bytes, int module)
{
    std::string text = "module " + std::to_string(module) + " ";
    const size_t size = static_cast<size_t>(std::max(bytes, 0));
    // The same module gets the same text on each call, so documents of two generations do not
    // differ in their padding. The odd multiplier gives each module a seed of its own; unsigned
    // overflow simply wraps.
    quint32 state = 2654435761u * static_cast<quint32>(module + 1);
    while (text.size() < size) {
        state = state * 1664525u + 1013904223u;
        // Taken from the top byte, as the low bits of such a generator repeat after short periods.
        text += static_cast<char>('a' + (state >> 24) % 26);
    }
    // Also cuts the prefix when little is asked for: 4 bytes for module 12 give "modu".
    text.resize(size);
    return text;
}

QByteArray protobufDocument(const DocumentShape &shape)
{
    const QSet<qint64> changed(shape.changedModules.cbegin(), shape.changedModules.cend());
    clientv3::GetVersionData data;
    for (int first = 0; first < shape.modules; first += kModulesPerGroup) {
        clientv3::ModuleGroupItem *group = data.add_content();
        group->set_mg_id(1'000'000 + first / kModulesPerGroup);
        group->set_mg_name("group " + std::to_string(first / kModulesPerGroup));
        // The last group may be short: 250 modules make groups of 100, 100 and 50.
        for (int i = first; i < std::min(shape.modules, first + kModulesPerGroup); ++i) {
            clientv3::ModuleItem *module = group->add_modules();
            module->set_id(i + 1);
            module->set_name("module " + std::to_string(i));
            module->set_effective_time(kWindowStart);
            module->set_expire_time(kWindowEnd);
            module->set_is_filtered(false);
            auto &fields = *module->mutable_value()->mutable_fields();
            fields["enabled"].set_bool_value(i % 2 == 0);
            fields["weight"].set_number_value(i * 0.5);
            fields["text"].set_string_value("value of module " + std::to_string(i));
            if (shape.padding > 0)
                fields["payload"].set_string_value(paddingText(shape.padding, i));
            // Written for generation 0 too, so both versions of a changed module have the same
            // fields and only the number differs.
            if (changed.contains(i + 1))
                fields["generation"].set_number_value(shape.generation);
        }
    }
    return QByteArray::fromStdString(data.SerializeAsString());
}

QByteArray jsonDocument(const DocumentShape &shape)
{
    const QSet<qint64> changed(shape.changedModules.cbegin(), shape.changedModules.cend());
    QJsonArray groups;
    for (int first = 0; first < shape.modules; first += kModulesPerGroup) {
        QJsonArray modules;
        for (int i = first; i < std::min(shape.modules, first + kModulesPerGroup); ++i) {
            QJsonObject value{{"enabled", i % 2 == 0},
                              {"weight", i * 0.5},
                              {"text", QStringLiteral("value of module %1").arg(i)}};
            if (shape.padding > 0)
                value.insert("payload", QString::fromStdString(paddingText(shape.padding, i)));
            if (changed.contains(i + 1))
                value.insert("generation", shape.generation);
            // The window's end, 4000000000, is too large for a 32-bit int, while a double holds it
            // exactly.
            modules.append(QJsonObject{{"id", i + 1},
                                       {"name", QStringLiteral("module %1").arg(i)},
                                       {"effective_time", double(kWindowStart)},
                                       {"expire_time", double(kWindowEnd)},
                                       {"is_filtered", false},
                                       {"value", value}});
        }
        groups.append(QJsonObject{{"mg_id", 1'000'000 + first / kModulesPerGroup},
                                  {"mg_name", QStringLiteral("group %1").arg(first)},
                                  {"modules", modules}});
    }
    return QJsonDocument(QJsonObject{{"content", groups}}).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray configurationDocument(int format, const DocumentShape &shape)
{
    return format == kJson ? jsonDocument(shape) : protobufDocument(shape);
}

int paddingFor(int format, DocumentShape shape, qint64 bytes)
{
    shape.padding = 0;
    // Builds the whole unpadded document just to measure it. If 10000 modules came to 1447232
    // bytes and 20447232 were wanted, each module would get 19000000 / 10000 = 1900 bytes. A
    // document already too large gets 0.
    const qint64 bare = configurationDocument(format, shape).size();
    // The payload value itself has a key and a length of its own; a few bytes off do not matter.
    return static_cast<int>(std::max<qint64>(0, (bytes - bare) / std::max(shape.modules, 1)));
}

QList<qint64> spreadIds(int modules, int count)
{
    QList<qint64> ids;
    // 10000 modules and 100 ids give step 100 and ids 1, 101, up to 9901. The step is rounded
    // down, so 250 modules and 100 ids stop at 199; with more ids asked for than modules, each
    // module is named once and the list is shorter than count.
    const int step = std::max(1, modules / std::max(count, 1));
    for (int i = 0; i < count && i * step < modules; ++i)
        ids.append(qint64(i) * step + 1);
    return ids;
}

void useOfficeHome()
{
    application();
    QFile file(qEnvironmentVariable("KPALLEX_HOST_CONFIG"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("[dirs]\nofficeHome=" + qgetenv("KPALLEX_TEST_ROOT") + "/office\n");
}

bool storeCurrentDocument(int format, const QByteArray &document, qint64 version)
{
    KPallexPublicData store(KPallexUtils::dataDir(), static_cast<int>(kProject));
    KPallexError error;
    // The new data is swapped in only after it was written without error.
    return store.setNewData(version, format, document, kFileKey.toLatin1(), kIv.toLatin1(),
                            DataFileKind::Config, &error) &&
           store.replaceData(&error, DataFileKind::Config);
}

KPallexDataImpl resolvedTree(int format, const QByteArray &document)
{
    KPallexDataImpl tree(kProject, QString());
    KPallexError error;
    KPallexResolveData::resolvePublicData(format, document, {}, &tree, nullptr, &error,
                                          QByteArray());
    return tree;
}

BenchProject::BenchProject()
    : m_settings(KPallexConfig::createSettingsStore()),
      m_config(QSharedPointer<KPallexConfig>::create(m_settings.toWeakRef()))
{
    // The configuration gets only a weak reference to the settings, so m_settings must be
    // declared, and thus built, before m_config.
    m_config->load();
}

std::unique_ptr<KPallexReply> BenchProject::makeReply(const QWeakPointer<INetworkManager> &network)
{
    // The reply too gets weak references only: the BenchProject has to outlive it, or its settings
    // and configuration vanish under it.
    return std::make_unique<KPallexReply>(projectItem(), network, m_config.toWeakRef(),
                                          m_settings.toWeakRef(), nullptr);
}

void NoticeCounter::onDataChanged(qint64, qint64)
{
    // Relaxed is enough for a bare count; the blocking call in drain orders these additions before
    // the caller's read.
    m_total->fetch_add(1, std::memory_order_relaxed);
}

HostWatchers::HostWatchers(int count)
{
    m_thread.start();
    m_receivers.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        m_receivers.push_back(std::make_unique<NoticeCounter>(&m_total));
        m_receivers.back()->moveToThread(&m_thread);
    }
}

HostWatchers::~HostWatchers()
{
    // With the loop gone the receivers have no thread left to be deleted on but this one.
    m_thread.quit();
    // Destroying a QThread that still runs is fatal, and a slot still running would use a receiver
    // about to be deleted.
    m_thread.wait();
}

void HostWatchers::watch(KPallexReply &reply, const QList<qint64> &moduleIds)
{
    // Surplus ids or receivers are left unconnected.
    const int count = std::min<int>(moduleIds.size(), static_cast<int>(m_receivers.size()));
    for (int i = 0; i < count; ++i)
        reply.addWatch(moduleIds[i], QPointer<QObject>(m_receivers[static_cast<size_t>(i)].get()),
                       QString::fromLatin1(kReceiverSlot));
}

void HostWatchers::drain()
{
    // All receivers share one thread, so an empty call queued to the first stands behind the
    // notices of all. Calling this from the watchers' thread itself would deadlock.
    if (!m_receivers.empty())
        QMetaObject::invokeMethod(
            m_receivers.front().get(), [] {}, Qt::BlockingQueuedConnection);
}

} // namespace replybench
