#pragma once
// What the benchmarks of a project's reply share: the project and its keys, configuration
// documents of a chosen size in both protocol modes, the data file written by the store itself,
// trees resolved as a run resolves them, and watchers whose receivers live on a host thread of
// their own, as the host's objects do.
#include "engine/KPallexItem.h"
#include "engine/KPallexReply.h"
#include "foundation/KPallexConfig.h"
#include "store/KPallexDataImpl.h"

#include <QList>
#include <QObject>
#include <QSettings>
#include <QSharedPointer>
#include <QThread>
#include <QWeakPointer>

#include <atomic>
#include <memory>
#include <vector>

class INetworkManager;

namespace replybench {

constexpr qint64 kProject = 60;
constexpr int kJson = 1;
constexpr int kProtobuf = 2;
constexpr int kModulesPerGroup = 100;
// Every module's effective window.
constexpr qint64 kWindowStart = 1'000'000'000;
constexpr qint64 kWindowEnd = 4'000'000'000;

// A document of groups of kModulesPerGroup modules; modules have ids 1 to modules, groups
// 1000000 and up. Each module carries a few values and, when padding is above 0, a text of that
// many bytes. The modules named by changedModules carry generation as one more value, so two
// documents of different generations differ in those modules only.
struct DocumentShape
{
    int modules = 0;
    int padding = 0;
    QList<qint64> changedModules;
    int generation = 0;
};

QByteArray configurationDocument(int format, const DocumentShape &shape);
// The padding per module that brings a document of shape (its own padding ignored) close to
// bytes.
int paddingFor(int format, DocumentShape shape, qint64 bytes);

// count module ids spread evenly over 1 to modules.
QList<qint64> spreadIds(int modules, int count);

// Points the host's office home, and with it the data directory, into the benchmark's root.
void useOfficeHome();
// The document as the project's current data file, through the store's own writer, with the
// benchmark project's keys or those of item.
bool storeCurrentDocument(int format, const QByteArray &document, qint64 version,
                          const KPallexItem *item = nullptr);
// The tree a run resolves from the document (no module is filtered, so no ids are needed).
KPallexDataImpl resolvedTree(int format, const QByteArray &document);

// The settings store and configuration object a reply is made with, loaded as at start-up.
class BenchProject
{
public:
    BenchProject();

    std::unique_ptr<KPallexReply> makeReply(const QWeakPointer<INetworkManager> &network = {});

private:
    QSharedPointer<QSettings> m_settings;
    QSharedPointer<KPallexConfig> m_config;
};

// One receiver of change notices; all receivers of a HostWatchers count into one total.
class NoticeCounter : public QObject
{
    Q_OBJECT
public:
    explicit NoticeCounter(std::atomic<int> *total) : m_total(total) {}

public slots:
    void onDataChanged(qint64 projectId, qint64 moduleId);

private:
    std::atomic<int> *m_total;
};

// One receiver per watched module, living on a thread with its own event loop: the reply's
// notices reach them queued, as they reach the host's objects.
class HostWatchers
{
public:
    explicit HostWatchers(int count);
    ~HostWatchers();

    // Connects receiver i to moduleIds[i]; on the reply's thread.
    void watch(KPallexReply &reply, const QList<qint64> &moduleIds);
    // The notices delivered so far.
    int notices() const { return m_total.load(); }
    // Returns once every notice posted before the call has been delivered: the host thread
    // takes its events in order.
    void drain();

private:
    std::atomic<int> m_total{0};
    QThread m_thread;
    std::vector<std::unique_ptr<NoticeCounter>> m_receivers;
};

} // namespace replybench
