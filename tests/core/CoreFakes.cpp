/*
 * Records what the worker core does to its surroundings as lines of text in one shared log, so
 * that a test can compare both the calls and their order. Network manager calls are logged with
 * the prefix "network.", reply calls with the project id, as in "60.start". TestCore plugs the
 * fakes in through the core's loader and factory hooks and keeps raw pointers to them, through
 * which a test can play the network or a finished run. The log is locked because the worker and
 * the host thread may both write to it.
 */
#include "CoreFakes.h"

#include "engine/MessageError.h"

#include <QThread>

void CallLog::add(const QString &call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls << call;
}

QStringList CallLog::calls() const
{
    // The copy is made while the lock is held, so the caller can go through it while other threads
    // keep adding.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

QStringList CallLog::callsStartingWith(const QString &prefix) const
{
    QStringList matching;
    // Works on the copy from calls() and takes no lock itself: the mutex is not recursive, so
    // holding it here would deadlock.
    for (const QString &call : calls()) {
        if (call.startsWith(prefix))
            matching << call;
    }
    return matching;
}

void FakeNetworkManager::setProductKey(const QString &key)
{
    m_log->add("network.setProductKey " + key);
}

void FakeNetworkManager::setModuleVersion(const QString &version)
{
    m_log->add("network.setModuleVersion " + version);
}

void FakeNetworkManager::setReadyReadCallback(QObject *context, const Callback &callback)
{
    m_log->add("network.setReadyReadCallback");
    readyReadContext = context;
    readyRead = callback;
}

void FakeNetworkManager::setFinishedCallback(QObject *context, const Callback &callback)
{
    m_log->add("network.setFinishedCallback");
    finishedContext = context;
    finished = callback;
}

// Deletes the object, so it must have been made with new, and pointers such as TestCore::network
// dangle afterwards. The entry is written first, while m_log can still be read.
void FakeNetworkManager::release()
{
    m_log->add("network.release");
    delete this;
}

FakeReply::FakeReply(const KPallexItem &item, CallLog *log,
                     const KPallexCore::FinishedCallback &finished, bool hasNetwork)
    : projectItem(item), finished(finished), hasNetwork(hasNetwork), m_log(log)
{
}

FakeReply::~FakeReply()
{
    // Leaves a trace of when the reply goes, which lets a test compare that moment with the
    // release of the network.
    add("destroyed");
}

void FakeReply::add(const QString &call)
{
    m_log->add(QStringLiteral("%1.%2").arg(projectItem.id()).arg(call));
}

void FakeReply::onNetworkReadyRead(INetworkReply *)
{
    // Stored before the log entry, so a test that waits for the entry and then reads the thread
    // finds it set.
    networkThread = QThread::currentThread();
    add("onNetworkReadyRead");
}

void FakeReply::onNetworkFinished(INetworkReply *)
{
    networkThread = QThread::currentThread();
    add("onNetworkFinished");
}

void FakeReply::start()
{
    add("start");
}

QSharedPointer<KPallexData> FakeReply::getData(qint64 id)
{
    add(QStringLiteral("getData %1").arg(id));
    return {};
}

QSharedPointer<KPallexDataEx> FakeReply::getDataEx(qint64 id)
{
    add(QStringLiteral("getDataEx %1").arg(id));
    return {};
}

void FakeReply::addWatch(qint64 moduleId, const QPointer<QObject> &receiver, const QString &slot)
{
    // The QPointer turns null once its object is deleted, so "gone" shows that the call arrived
    // with a dead receiver.
    add(QStringLiteral("addWatch %1 %2 %3").arg(moduleId).arg(receiver ? "alive" : "gone", slot));
}

void FakeReply::removeWatch(qint64 moduleId, const QPointer<QObject> &receiver, const QString &slot)
{
    add(QStringLiteral("removeWatch %1 %2 %3")
            .arg(moduleId)
            .arg(receiver ? "alive" : "gone", slot));
}

void FakeReply::initFilters(const QVariantMap &filters)
{
    // A QVariantMap is sorted by key, so the text does not depend on the order of insertion: hdid
    // and cid give "cid,hdid".
    add(QStringLiteral("initFilters %1").arg(QStringList(filters.keys()).join(',')));
}

void FakeReply::addFilter(const QString &key, const QVariant &value)
{
    add(QStringLiteral("addFilter %1=%2").arg(key, value.toString()));
}

void FakeReply::removeFilter(const QString &key)
{
    add("removeFilter " + key);
}

void FakeReply::notifyAll()
{
    add("notifyAll");
}

void FakeReply::receiveMessage(const QSharedPointer<ForcedUpdateMessage> &message)
{
    add(QStringLiteral("receiveMessage ver %1").arg(message->configVersion()));
}

QString FakeReply::getTranslation(const QString &key, const QString &)
{
    add("getTranslation " + key);
    // The default text is ignored, so a look-up that returns the caller's default cannot have been
    // answered by this reply.
    return "translated " + key;
}

QVariantMap FakeReply::getTranslations(const QString &key)
{
    add("getTranslations " + key);
    return {{"en_US", key}};
}

void FakeReply::handleAccountChangedRequest()
{
    add("handleAccountChangedRequest");
}

TestCore::TestCore(CallLog *log, bool withNetwork, int pollSeconds)
    : KPallexCore({}, {}, pollSeconds)
{
    // Replaces the real add-on loader. The count goes up before the choice of null, so failed
    // loads are counted too.
    setNetworkLoader([this, log, withNetwork]() -> INetworkManager * {
        ++networkLoads;
        if (!withNetwork)
            return nullptr;
        network = new FakeNetworkManager(log);
        return network;
    });
    setReplyFactory([this, log](const KPallexItem &item,
                                const QWeakPointer<INetworkManager> &networkManager,
                                const QWeakPointer<KPallexConfig> &,
                                const QWeakPointer<QSettings> &, const FinishedCallback &finished) {
        // Whether a network was there is noted at creation, since the weak reference may expire
        // later.
        auto *reply = new FakeReply(item, log, finished, !networkManager.isNull());
        replies << reply;
        networkHandedOver = networkManager;
        // The shared pointer owns the reply; the entry in replies is a plain pointer that is good
        // only while the core keeps the reply.
        return QSharedPointer<KPallexReplyHandler>(reply);
    });
}

void TestCore::reportMessageError(const MessageError &error)
{
    // Gives lines such as "60 ForcedUpdate MsgValueInvalid invalid config version 0". The last
    // three values are filled in by one call, so a percent sign in the error text is not taken for
    // a placeholder.
    reportedErrors << QStringLiteral("%1 %2 %3 %4")
                          .arg(error.projectId())
                          .arg(PushMessage::categoryName(error.category()),
                               MessageError::codeName(error.code()), error.text());
}
