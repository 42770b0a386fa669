#pragma once
// What the module's processes share about one project in the settings store: when the next
// probe is due, which configuration version was stored last and when a run last stored new
// data. The host reads it through the registry, as any process of the suite could, and can
// follow its changes.
#include <QDateTime>
#include <QJsonObject>
#include <QObject>

#include <map>
#include <memory>

class QSocketNotifier;

namespace kplatform {
class RegistryWatch;
}

struct SharedProjectState
{
    bool stored = false;
    QDateTime nextProbe;
    qint64 configVersion = 0;
    // Milliseconds since the epoch at the end of the last run that stored new data.
    qint64 changeStamp = 0;

    static SharedProjectState read(qint64 projectId);
    // The fields of a host event: "stored", and when stored "nextProbe" (local time, ISO 8601),
    // "configVersion" and "changeStamp".
    QJsonObject toJson() const;
    bool operator==(const SharedProjectState &other) const;
    bool operator!=(const SharedProjectState &other) const { return !(*this == other); }
};

class SharedProjectStateWatch : public QObject
{
    Q_OBJECT
public:
    explicit SharedProjectStateWatch(QObject *parent = nullptr);
    ~SharedProjectStateWatch() override;

    // Follows the project from its state now on; true when it is followed (also when it already
    // was), false when its key cannot be watched.
    bool follow(qint64 projectId);

signals:
    void changed(qint64 projectId, const SharedProjectState &state);

private:
    struct Followed;
    void onSignalled(qint64 projectId);

    std::map<qint64, std::unique_ptr<Followed>> m_followed;
};
