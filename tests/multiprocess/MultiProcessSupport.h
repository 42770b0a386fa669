#pragma once
// What the multi-process tests share: one machine with the local service, project 60 published
// with documents that name their own version, host processes that watch module 101, and a reader
// of the stored data files that shares no code with the module.
#include "EndToEndFixture.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace multiprocess {

using kpallex::test::EndToEndMachine;
using kpallex::test::HostProcess;
using kpallex::test::ModuleLogLine;

constexpr qint64 kProject = 60;
constexpr qint64 kModule = 101;

// Every wait of a run's outcome; generous, for a machine loaded with other tests.
constexpr int kWaitMs = 20000;

// A configuration document that names its version twice: in module 101's values ("version")
// and in a marker its stored bytes carry, so that what a host hands its watchers and what lies
// on disk can both be checked against the version they come with. `paddingBytes` makes the
// stored file larger, so that writing and moving it take longer.
QByteArray documentText(qint64 version, int paddingBytes = 0);

// The version module 101's data names in a "data" or "notify" event; -1 when it names none.
qint64 contentVersion(const QJsonObject &event);

// One data file as it lies on disk, read by its layout, with openssl for the decryption.
struct StoredFile
{
    bool exists = false;
    bool intact = false; // sizes, MD5 and decryption all good
    QString fault;       // why it is not intact
    qint64 headerVersion = 0;
    qint64 contentVersion = -1; // the version the decrypted document names
};

class MultiProcessTest : public ::testing::Test
{
protected:
    // A failed test shows what the module logged and what the service received.
    void TearDown() override;

    // The machine in test mode; every request interval (after start-up too) is `intervalSecs`.
    void startMachine(qint64 intervalSecs);
    bool publish(qint64 version, int paddingBytes = 0);

    // Plans a fault of the service for this project's probes or ids requests ("probe", "ids").
    bool planFault(const QString &kind, const QString &fault, QJsonObject settings = {});

    // A host process watching module 101 that has been told to start the module, then `more`.
    std::unique_ptr<HostProcess> startHost(const QStringList &more = {});
    // Waits until the host's watcher of module 101 has been told of data naming `version`.
    bool waitForVersion(HostProcess &host, qint64 version, int timeoutMs = kWaitMs);
    // Waits until the host has ended a run of this project and given the project mutex back.
    bool waitForRunEnd(const HostProcess &host, int count = 1, int timeoutMs = kWaitMs) const;
    // Expects the host's watcher to be told of `version`, and then both its answer to a get and
    // the last version it handed its watchers to name it.
    void expectToldOfVersion(HostProcess &host, qint64 version);
    // The host's answer to "get 60 101", asked now.
    QJsonObject askData(HostProcess &host);

    // Lines of the module's log with that function and context prefix (of one process, or all).
    int logCount(const QString &function, const QString &contextPrefix, qint64 pid = 0) const;
    // When a process wrote that log line, in milliseconds since the epoch, oldest first.
    QList<qint64> logTimesMs(qint64 pid, const QString &function,
                             const QString &contextPrefix) const;
    // The first of them; -1 when it wrote none.
    qint64 logTimeMs(qint64 pid, const QString &function, const QString &contextPrefix) const;
    // The versions a process said it handed its watchers, in order.
    QList<qint64> dispatchedVersions(qint64 pid) const;
    // The last of them, -1 before any.
    qint64 lastDispatchedVersion(qint64 pid) const;

    QString currentFilePath() const;
    QString newFilePath() const;
    StoredFile readStoredFile(const QString &path) const;
    // The config version the shared state names, -1 when none is stored.
    qint64 sharedConfigVersion() const;
    // The project's stored next request time, as the shared state holds it (text).
    QString sharedNextTime() const;

    // The probes the service received after `sinceSeq`, oldest first.
    QList<QJsonObject> probesSince(qint64 sinceSeq) const;

    EndToEndMachine m_machine;
};

} // namespace multiprocess
