/*
 * Lets the worker core run in a test without a real network or real project replies. TestCore
 * creates a FakeNetworkManager when the core asks for its network and a FakeReply for each project
 * the core adds, and both write to the CallLog that the test owns. The test then acts from the
 * outside: it calls the callbacks the core registered with the manager, or the finished callback
 * given to a reply, and reads the log. The log has to outlive the core, because releasing the
 * manager and destroying the replies still write to it.
 */
#pragma once
// Fakes at the worker core's boundary: a scripted network manager and replies that write down
// every call they receive.
#include "QtPrinters.h"
#include "engine/KPallexCore.h"
#include "exchange/network/INetworkManager.h"
#include "exchange/network/INetworkReply.h"
#include "exchange/network/INetworkRequest.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

// Calls in the order they happened, shared by every fake of one test.
class CallLog
{
public:
    void add(const QString &call);
    QStringList calls() const;
    QStringList callsStartingWith(const QString &prefix) const;

private:
    // Mutable because the const readers lock it as well.
    mutable std::mutex m_mutex;
    QStringList m_calls;
};

// Keeps nothing but its properties, which carry the "projectId" that the core routes by; the other
// setters drop their values.
class FakeRequest final : public INetworkRequest
{
public:
    explicit FakeRequest(const QVariantMap &properties) : m_properties(properties) {}
    void setOperation(int) override {}
    void setUrl(const QUrl &) override {}
    QUrl url() const override { return {}; }
    void setHeaders(const QVariantMap &) override {}
    void setQuery(const QVariantMap &) override {}
    void setBody(const QByteArray &, const QString &) override {}
    void setName(const QString &) override {}
    void setProperties(const QVariantMap &properties) override { m_properties = properties; }
    QVariantMap properties() const override { return m_properties; }

private:
    QVariantMap m_properties;
};

// A finished answer with status 200, no error and no body. What varies between tests is the
// properties of its request.
class FakeReplyOfNetwork final : public INetworkReply
{
public:
    explicit FakeReplyOfNetwork(const QVariantMap &properties) : m_request(properties) {}
    QVariantMap headers() const override { return {}; }
    int error() const override { return 0; }
    int statusCode() const override { return 200; }
    QByteArray readAll() override { return {}; }
    // Hands out a pointer to the reply's own member: the caller must not delete it, and it is good
    // only as long as the reply is. The cast is needed because the interface returns a non-const
    // pointer from a const method.
    INetworkRequest *request() const override { return const_cast<FakeRequest *>(&m_request); }
    qint64 elapsed() const override { return 0; }
    QHostAddress peerAddress() const override { return {}; }

private:
    FakeRequest m_request;
};

// Stores the callbacks instead of using them, so nothing happens on the network until a test calls
// one. It lives on the heap and ends through release().
class FakeNetworkManager final : public INetworkManager
{
public:
    explicit FakeNetworkManager(CallLog *log) : m_log(log) {}
    void setProductKey(const QString &key) override;
    void setModuleVersion(const QString &version) override;
    void setReadyReadCallback(QObject *context, const Callback &callback) override;
    void setFinishedCallback(QObject *context, const Callback &callback) override;
    // Gives no request, so a test that wants to send must set the real loader on the core instead.
    INetworkRequest *createRequest(const QString &) override { return nullptr; }
    void send(INetworkRequest *) override {}
    void release() override;

    // Kept only for comparison with the core's address; calling a stored callback does not look at
    // the context.
    QObject *readyReadContext = nullptr;
    QObject *finishedContext = nullptr;
    Callback readyRead;
    Callback finished;

private:
    CallLog *m_log;
};

// Logs each call the core makes under the project's id and gives simple fixed answers: null data,
// and translations built from the key. The overrides with empty bodies or null results leave no
// entry, so a call to one of them would not show in the log.
class FakeReply final : public KPallexReplyHandler
{
public:
    FakeReply(const KPallexItem &item, CallLog *log, const KPallexCore::FinishedCallback &finished,
              bool hasNetwork);
    ~FakeReply() override;

    void onNetworkReadyRead(INetworkReply *reply) override;
    void onNetworkFinished(INetworkReply *reply) override;
    void start() override;
    QSharedPointer<KPallexData> getData(qint64 id) override;
    QSharedPointer<KPallexDataEx> getDataEx(qint64 id) override;
    void addWatch(qint64 moduleId, const QPointer<QObject> &receiver, const QString &slot) override;
    void removeWatch(qint64 moduleId, const QPointer<QObject> &receiver,
                     const QString &slot) override;
    void initFilters(const QVariantMap &filters) override;
    void addFilter(const QString &key, const QVariant &value) override;
    void removeFilter(const QString &key) override;
    void notifyAll() override;
    void receiveMessage(const QSharedPointer<ForcedUpdateMessage> &message) override;
    QString getTranslation(const QString &key, const QString &defaultText) override;
    QVariantMap getTranslations(const QString &key) override;
    void handleAccountChangedRequest() override;

    // The rest of the reply interface, which the core never calls.
    const KPallexItem &item() override { return projectItem; }
    void onVersionChanged(bool, bool, qint64, qint64, qint64) override {}
    void onNextRequestTimeChanged(const QDateTime &) override {}
    void loadFilters(QVariantMap &) override {}
    const QWeakPointer<KPallexConfig> &config() override { return m_config; }
    KPallexProcessNotify *processNotify() override { return nullptr; }
    void onFinished(const QVariantMap &, const VersionedData &, const QList<qint64> &,
                    RequestReport &, const KPallexData &, const KPallexI18n &, qint64) override
    {
    }
    QSharedPointer<KPallexDataEx> getDataExByWeight(qint64) override { return {}; }
    QMap<qint64, QSharedPointer<KPallexNotify>> &watchers() override { return m_watchers; }
    void onPublicDataFinished(const VersionedData &, const VersionedData &, bool) override {}
    bool hasProbed() override { return false; }
    bool hasProbeResult() override { return false; }
    bool readNewData() override { return false; }
    bool readNewI18nData() override { return false; }
    KPallexPublicData *publicData() override { return nullptr; }
    KPallexPublicData *i18nData(bool) override { return nullptr; }
    KPallexPublicData *currentI18nData() override { return nullptr; }
    KPallexModuleIdListData *idsData() override { return nullptr; }

    const KPallexItem projectItem;
    // The core's own callback. Calling it with the project id and a flag plays the end of a run;
    // the tests use true for a run that makes the core emit initFinished.
    const KPallexCore::FinishedCallback finished;
    // True if the core had a live network manager when it created this reply.
    const bool hasNetwork;
    // The thread of the last network callback.
    std::atomic<QThread *> networkThread{nullptr};

private:
    void add(const QString &call);
    // Not owned, and still used in the destructor.
    CallLog *m_log;
    QWeakPointer<KPallexConfig> m_config;
    QMap<qint64, QSharedPointer<KPallexNotify>> m_watchers;
};

// A core whose replies are FakeReply objects and whose network manager is a FakeNetworkManager
// (or none), with the refused messages it reports written down.
class TestCore : public KPallexCore
{
public:
    // The log must outlive the core. The poll interval is in seconds, so the default of 600
    // becomes a timer of 600000 ms.
    explicit TestCore(CallLog *log, bool withNetwork = true, int pollSeconds = 600);

    // Null until the core first loads its network, and still null afterwards if the core was built
    // without one. It is not cleared when the core releases the manager.
    FakeNetworkManager *network = nullptr;
    int networkLoads = 0;
    QStringList reportedErrors;
    // In order of creation, not of project id: adding 128, 5, 60 puts 128 at index 0. The core
    // owns the replies.
    QList<FakeReply *> replies;
    // Weak, so that the test does not keep the manager alive past the core's own release. It holds
    // the reference given to the newest reply.
    QWeakPointer<INetworkManager> networkHandedOver;

protected:
    // Collects refused messages as text instead of passing them on, so a test can check both their
    // content and that repeats are missing.
    void reportMessageError(const MessageError &error) override;
};
