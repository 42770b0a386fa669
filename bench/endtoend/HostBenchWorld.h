#pragma once
// What the benchmarks of real host processes share: the machine with the local service, project
// 60 published with protobuf documents of the project's own schema at a chosen size, host
// processes that watch its module 101, snapshots of what the hosts stored, and the floor every
// figure is laid beside: a bare ParseFromArray of the same document, measured in the same run.
#include "EndToEndFixture.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QStringList>

#include <memory>
#include <vector>

namespace hostbench {

using kpallex::test::EndToEndMachine;
using kpallex::test::HostProcess;

constexpr qint64 kProject = 60;
// Carries the document's generation, so that every new version changes it for its watchers.
constexpr qint64 kWatchedModule = 101;
// Generous: the machine is shared and loaded.
constexpr int kWaitMs = 60000;

// A document of 10,000 modules (200 when bytes is small) padded to about bytes.
QByteArray document(qint64 bytes, int generation);
// Milliseconds of one ParseFromArray of the document into a fresh message.
double parseMs(const QByteArray &document);

// The files of the data folder and the settings store as they lay at one moment.
struct Snapshot
{
    QHash<QString, QByteArray> dataFiles;
    QByteArray settings;
};

class HostWorld
{
public:
    // The application, the machine in test mode (every interval an hour, so that only what a
    // benchmark triggers runs) and nothing published.
    HostWorld();
    bool ready() const { return m_ready; }
    EndToEndMachine &machine() { return m_machine; }

    // The version as the only one published, so that a host downloads it whole.
    bool publish(qint64 version, const QByteArray &document);
    // A host with timestamped events that has started the module and watches module 101.
    std::unique_ptr<HostProcess> startHost(const QStringList &more = {});
    // The count-th end of a run of the host (the project mutex given back).
    bool waitForRunEnd(const HostProcess &host, int count = 1) const;
    // A forced update of the host to the version, pushed as the service would.
    void push(HostProcess &host, qint64 version);
    // The change stamp of the project's shared state: when the last cycle stored it.
    qint64 sharedStamp() const;

    Snapshot snapshot() const;
    // No host may run meanwhile.
    void restore(const Snapshot &snapshot) const;

private:
    EndToEndMachine m_machine;
    bool m_ready = false;
};

// One "lag" answer of a host: its longest stall since "lag start" and the processor time its
// host thread used in it, in milliseconds; -1 when it gave none.
struct Stall
{
    double ms = -1;
    double busyMs = -1;
};
Stall stopLag(HostProcess &host, int answers);

double median(std::vector<double> samples);
double smallest(const std::vector<double> &samples);

} // namespace hostbench
