/*
 * The harness builds the settings store, the config and the requester around a fake network and a
 * FakeOwner that it holds itself. start() begins a run, whose requests land in the network's sent
 * list, and answer() plays a reply back through the requester's two network callbacks. What comes
 * out reaches the owner either as a hand-over of documents or as the end of the run, and each is
 * appended to a list. Tests compare those lists after the calls have returned.
 */
#pragma once
// A requester between a scripted network component and a recording owner: tests read what was
// sent and hand back the answers they want.
#include "../reply/ReplyTestSupport.h"
#include "FakeNetworkManager.h"
#include "KPallexError.h"
#include "engine/KPallexReplyHandler.h"
#include "exchange/KPallexRequester.h"
#include "exchange/KPallexVersionedData.h"
#include "telemetry/KPallexRequestReport.h"
#include "xprocess/KPallexProcessNotify.h"
#include "xprocess/KPallexProcessNotifyClient.h"

#include <QCryptographicHash>

#include <memory>
#include <optional>
#include <vector>

namespace requestertest {

using kpallex::test::FakeNetworkManager;
using kpallex::test::FakeNetworkReply;
using kpallex::test::FakeNetworkRequest;

// Gives the digest as 32 lower-case hex digits. Empty input has a digest too, so the result is not
// empty for it.
inline QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// One call of onFinished(), kept by value because its arguments are references that may be gone
// once the call returns.
struct Finished
{
    QVariantMap filters;
    VersionedData config;
    QList<qint64> ids;
    KPallexError error;
    qint64 interval = 0;
    // True when the data passed to onFinished() had at least one child.
    bool hasData = false;
};

struct HandedOver
{
    VersionedData config;
    VersionedData language;
    bool useDefaultLanguage = false;
};

// The owner's side of a run: records every end and hand-over and answers the getters.
class FakeOwner : public KPallexReplyHandler, public KPallexProcessNotifyClient
{
public:
    explicit FakeOwner(qint64 interval = replytest::kInterval)
        : m_item(replytest::projectItem(interval))
    {
    }

    const KPallexItem &item() override { return m_item; }
    void onVersionChanged(bool, bool, qint64, qint64, qint64) override {}
    void onNextRequestTimeChanged(const QDateTime &) override {}
    void loadFilters(QVariantMap &) override {}
    // Empty until setConfig() has been called, which the harness does before it creates the
    // requester.
    const QWeakPointer<KPallexConfig> &config() override { return m_config; }
    KPallexProcessNotify *processNotify() override { return notify.get(); }
    void onFinished(const QVariantMap &filters, const VersionedData &config,
                    const QList<qint64> &ids, RequestReport &report, const KPallexData &data,
                    const KPallexI18n &, qint64 nextIntervalSecs) override
    {
        // children() is reached through a const_cast because data is const here; the result is
        // just tested for being empty.
        finished.push_back(Finished{filters, config, ids, report.error(), nextIntervalSecs,
                                    !const_cast<KPallexData &>(data).children().isEmpty()});
        // Runs after the entry is recorded, so a hook can already read it. The check is needed
        // because calling an empty std::function throws.
        if (onFinishedHook)
            onFinishedHook();
    }
    void onNetworkReadyRead(INetworkReply *) override {}
    void onNetworkFinished(INetworkReply *) override {}
    void start() override {}
    QSharedPointer<KPallexData> getData(qint64) override { return {}; }
    QSharedPointer<KPallexDataEx> getDataEx(qint64) override { return {}; }
    QSharedPointer<KPallexDataEx> getDataExByWeight(qint64) override { return {}; }
    void addWatch(qint64, const QPointer<QObject> &, const QString &) override {}
    void removeWatch(qint64, const QPointer<QObject> &, const QString &) override {}
    QMap<qint64, QSharedPointer<KPallexNotify>> &watchers() override { return m_watchers; }
    void initFilters(const QVariantMap &) override {}
    void addFilter(const QString &, const QVariant &) override {}
    void removeFilter(const QString &) override {}
    void notifyAll() override {}
    // Records the documents and does nothing more: it neither stores them nor asks for ids. A test
    // that wants the run to go on calls requestIds(), or finish() to end it.
    void onPublicDataFinished(const VersionedData &config, const VersionedData &language,
                              bool useDefaultLanguage) override
    {
        handedOver.push_back(HandedOver{config, language, useDefaultLanguage});
    }
    bool hasProbed() override { return false; }
    bool hasProbeResult() override { return false; }
    bool readNewData() override { return true; }
    bool readNewI18nData() override { return true; }
    // The document held for the project. A test fills store beforehand when a run should find one.
    KPallexPublicData *publicData() override { return store.get(); }
    KPallexPublicData *i18nData(bool defaultLanguage) override
    {
        return defaultLanguage ? defaultLangStore.get() : langStore.get();
    }
    KPallexPublicData *currentI18nData() override { return langStore.get(); }
    KPallexModuleIdListData *idsData() override { return nullptr; }
    void receiveMessage(const QSharedPointer<ForcedUpdateMessage> &) override {}
    QString getTranslation(const QString &, const QString &defaultText) override
    {
        return defaultText;
    }
    QVariantMap getTranslations(const QString &) override { return {}; }
    void handleAccountChangedRequest() override {}

    void setConfig(const QWeakPointer<KPallexConfig> &config) { m_config = config; }

    std::vector<Finished> finished;
    std::vector<HandedOver> handedOver;
    std::function<void()> onFinishedHook;
    // Three separate stores for the same project, so a write to the wrong one among config,
    // language and default language can be noticed.
    std::unique_ptr<KPallexPublicData> store =
        std::make_unique<KPallexPublicData>(QString(), static_cast<int>(replytest::kProjectId));
    std::unique_ptr<KPallexPublicData> langStore =
        std::make_unique<KPallexPublicData>(QString(), static_cast<int>(replytest::kProjectId));
    std::unique_ptr<KPallexPublicData> defaultLangStore =
        std::make_unique<KPallexPublicData>(QString(), static_cast<int>(replytest::kProjectId));
    // Null unless a test sets it, and processNotify() then returns null as well.
    std::unique_ptr<KPallexProcessNotify> notify;

private:
    KPallexItem m_item;
    QWeakPointer<KPallexConfig> m_config;
    QMap<qint64, QSharedPointer<KPallexNotify>> m_watchers;
};

// One project's requester over the harness's settings store, with service addresses on
// loopback.
class RequesterHarness
{
public:
    explicit RequesterHarness(const QStringList &moreHostConfig = {})
    {
        // Lines naming the service addresses replace the placeholders.
        const bool namesDomains = !moreHostConfig.filter(QStringLiteral("domains/")).isEmpty();
        // The host lines are put in place before the store is created and the config loaded, so
        // the requester is built with these addresses.
        replytest::useOwnOfficeHome(
            (namesDomains
                 ? QStringList()
                 : QStringList{QStringLiteral("domains/office_config_api=http://api.test"),
                               QStringLiteral("domains/office_config_cdn=http://cdn.test")}) +
            moreHostConfig);
        settings = KPallexConfig::createSettingsStore();
        // The config gets a weak pointer, so the harness has to keep the settings store itself.
        config = QSharedPointer<KPallexConfig>::create(settings.toWeakRef());
        config->load();
        owner.setConfig(config.toWeakRef());
        requester = std::make_unique<KPallexRequester>(QWeakPointer<INetworkManager>(network),
                                                       config.toWeakRef(), &owner);
    }

    // Starts a run of the given mode and start point at configVersion.
    bool start(RequestParams::StartPoint point = RequestParams::StartPoint::Probe,
               RequestParams::RequestMode mode = RequestParams::RequestMode::Polling,
               qint64 configVersion = 4, const QVariantMap &filters = {})
    {
        // These parameters end with this function, yet tests read params() afterwards: the
        // requester keeps values of its own.
        RequestParams params;
        params.m_projectId = replytest::kProjectId;
        params.m_configVersion = configVersion;
        params.m_startPoint = point;
        params.m_requestMode = mode;
        params.m_filters = filters;
        return requester->request(params);
    }

    // Answers the request sent last (or the given one) through both callbacks.
    void answer(int status, const QByteArray &body, const QVariantMap &headers = {},
                int networkError = 0, FakeNetworkRequest *request = nullptr)
    {
        // The reply lives on the stack, so the requester must be done with it when this function
        // returns. Without a request given, the one sent last is answered.
        FakeNetworkReply reply(request ? request : network->last());
        reply.status = status;
        reply.body = body;
        reply.responseHeaders = headers;
        reply.networkError = networkError;
        // The body is announced before the end, so the requester has had its chance to read when
        // the finish arrives.
        requester->onNetworkReadyRead(&reply);
        requester->onNetworkFinished(&reply);
    }

    QSharedPointer<FakeNetworkManager> network = QSharedPointer<FakeNetworkManager>::create();
    QSharedPointer<QSettings> settings;
    QSharedPointer<KPallexConfig> config;
    FakeOwner owner;
    // Declared last and so destroyed first, while the owner it holds a plain pointer to still
    // exists.
    std::unique_ptr<KPallexRequester> requester;
};

} // namespace requestertest
