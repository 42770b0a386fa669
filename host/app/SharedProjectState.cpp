#include "SharedProjectState.h"

#include <platform/Registry.h>
#include <platform/RegistryWatch.h>

#include <QSocketNotifier>
#include <QStringList>

#include <string>

namespace {

// The module's settings store as the registry sees it, and the two names of the value that holds
// a project's state: the second one is used while language packs are on.
const char projectsKey[] = "Software\\Halvern\\Vivura\\6.0\\plugins\\kpallex\\";
const char *const stateNames[] = {"notify", "notify_lang"};

std::string projectKey(qint64 projectId)
{
    return projectsKey + std::to_string(projectId);
}

QStringList storedList(qint64 projectId)
{
    for (const char *name : stateNames) {
        const kplatform::RegistryKey key(kplatform::RegistryHive::CurrentUser,
                                         projectKey(projectId) + '\\' + name);
        const std::optional<kplatform::RegistryValue> value = key.read(name);
        if (!value || value->type != kplatform::RegistryType::TextList)
            continue;
        QStringList list;
        for (const std::u16string &text : value->texts)
            list.append(QString::fromStdU16String(text));
        return list;
    }
    return {};
}

} // namespace

SharedProjectState SharedProjectState::read(qint64 projectId)
{
    // The list: next probe time in Qt's text date form, config version, change stamp, then the
    // language-pack fields, which the host does not show.
    const QStringList list = storedList(projectId);
    SharedProjectState state;
    if (list.size() < 3)
        return state;
    state.stored = true;
    state.nextProbe = QDateTime::fromString(list.at(0), Qt::TextDate);
    state.configVersion = list.at(1).toLongLong();
    state.changeStamp = list.at(2).toLongLong();
    return state;
}

QJsonObject SharedProjectState::toJson() const
{
    QJsonObject out{{QStringLiteral("stored"), stored}};
    if (!stored)
        return out;
    out.insert(QStringLiteral("nextProbe"),
               nextProbe.isValid() ? nextProbe.toString(Qt::ISODate) : QString());
    out.insert(QStringLiteral("configVersion"), configVersion);
    out.insert(QStringLiteral("changeStamp"), changeStamp);
    return out;
}

bool SharedProjectState::operator==(const SharedProjectState &other) const
{
    return stored == other.stored && nextProbe == other.nextProbe &&
           configVersion == other.configVersion && changeStamp == other.changeStamp;
}

struct SharedProjectStateWatch::Followed
{
    std::unique_ptr<kplatform::RegistryWatch> watch;
    QSocketNotifier *notifier = nullptr; // a child of the watch object
    SharedProjectState last;
};

SharedProjectStateWatch::SharedProjectStateWatch(QObject *parent) : QObject(parent) {}

SharedProjectStateWatch::~SharedProjectStateWatch()
{
    // Each notifier goes before the watch whose descriptor it listens to.
    for (auto &entry : m_followed)
        delete entry.second->notifier;
}

bool SharedProjectStateWatch::follow(qint64 projectId)
{
    if (m_followed.count(projectId) != 0)
        return true;
    auto followed = std::make_unique<Followed>();
    // The whole project key: the state, the filters and the flow-control time; only a change of
    // the state is reported.
    followed->watch = std::make_unique<kplatform::RegistryWatch>(
        kplatform::RegistryHive::CurrentUser, projectKey(projectId));
    if (!followed->watch->arm())
        return false;
    followed->last = SharedProjectState::read(projectId);
    followed->notifier =
        new QSocketNotifier(followed->watch->eventFd(), QSocketNotifier::Read, this);
    connect(followed->notifier, &QSocketNotifier::activated, this,
            [this, projectId] { onSignalled(projectId); });
    m_followed.emplace(projectId, std::move(followed));
    return true;
}

void SharedProjectStateWatch::onSignalled(qint64 projectId)
{
    Followed &followed = *m_followed.at(projectId);
    // Re-arm before reading, so that a write landing in between signals again.
    if (!followed.watch->arm())
        followed.notifier->setEnabled(false);
    const SharedProjectState now = SharedProjectState::read(projectId);
    if (now == followed.last)
        return;
    followed.last = now;
    emit changed(projectId, now);
}
