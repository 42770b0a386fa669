#pragma once
// A project's reply whose runs the tests carry to their end: the service's answers are handed
// to the reply as the network component would, and what the run left behind is read back from
// the data files, the ids file and the shared state.
#include "../exchange/ProtocolFixtures.h"
#include "../reply/ReplyTestSupport.h"
#include "KPallexAes.h"
#include "engine/KPallexReply.h"
#include "exchange/KPallexRequester.h"
#include "store/KPallexModuleIdListData.h"

#include <QCryptographicHash>

#include <memory>

namespace completiontest {

using kpallex::test::FakeNetworkReply;
using replytest::kProjectId;

constexpr int kJson = 1;
constexpr qint64 kLongAgo = 1'000'000'000;
constexpr qint64 kFarAhead = 4'000'000'000;
constexpr qint64 kWatchedModule = 101;

inline const QVariantMap kJsonHeaders{
    {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
inline const QVariantMap kFilters{{QStringLiteral("lang"), QStringLiteral("de_DE")}};

inline QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A configuration document whose watched module carries flag.
inline QByteArray document(bool flag)
{
    const exchangetest::ModuleEntry module{kWatchedModule, "watched", kLongAgo,
                                           kFarAhead,      false,     {{"flag", flag}}};
    return exchangetest::encodeDocument(kJson,
                                        {exchangetest::GroupEntry{10, "group", {}, {module}, {}}});
}

// What the shared state holds: next time, config version, change stamp.
struct SharedState
{
    QDateTime next;
    qint64 configVersion = 0;
    qint64 changeStamp = 0;
};

class CompletionHarness
{
public:
    explicit CompletionHarness(const QStringList &moreHostConfig = {})
    {
        replytest::useOwnOfficeHome(
            QStringList{QStringLiteral("domains/office_config_api=http://api.test"),
                        QStringLiteral("domains/office_config_cdn=http://cdn.test")} +
            moreHostConfig);
        settings = KPallexConfig::createSettingsStore();
        config = QSharedPointer<KPallexConfig>::create(settings.toWeakRef());
        config->load();
        settings->setValue(QString::number(kProjectId) + (KPallexUtils::isLangPackMode()
                                                              ? QStringLiteral("/filters_lang")
                                                              : QStringLiteral("/filters")),
                           kFilters);
        settings->sync();
    }

    std::unique_ptr<KPallexReply> makeReply()
    {
        return std::make_unique<KPallexReply>(
            replytest::projectItem(), QWeakPointer<INetworkManager>(network), config.toWeakRef(),
            settings.toWeakRef(),
            [this](qint64, bool hasData) { finishedWith.push_back(hasData); });
    }

    // Answers the request sent last.
    void answer(KPallexReply &reply, int status, const QByteArray &body,
                const QVariantMap &headers = kJsonHeaders)
    {
        FakeNetworkReply response(network->last());
        response.status = status;
        response.body = body;
        response.responseHeaders = headers;
        reply.onNetworkReadyRead(&response);
        reply.onNetworkFinished(&response);
    }

    // The probe offers document at version and the download delivers it.
    void deliver(KPallexReply &reply, qint64 version, const QByteArray &doc)
    {
        exchangetest::ProbeAnswer offer;
        offer.ver = version;
        offer.md5 = md5Of(doc);
        answer(reply, 200, exchangetest::encodeProbe(kJson, offer));
        const QByteArray body = KPallexAes::encrypt(QByteArrayLiteral("responsekey00000"),
                                                    replytest::kIv.toLatin1(), doc);
        answer(reply, 200, body,
               {{QStringLiteral("Etag"), QStringLiteral("\"%1\"").arg(md5Of(body))},
                {QStringLiteral("X-Vane-Encrypted"), QStringLiteral("true")}});
    }

    void answerUnchanged(KPallexReply &reply)
    {
        exchangetest::ProbeAnswer unchanged;
        unchanged.code = 1110;
        answer(reply, 200, exchangetest::encodeProbe(kJson, unchanged));
    }

    void answerIds(KPallexReply &reply, qint64 version, const QList<qint64> &ids)
    {
        exchangetest::IdsAnswer answer;
        answer.ver = version;
        answer.ids = ids;
        this->answer(reply, 200, exchangetest::encodeIds(kJson, answer));
    }

    // The shared state as the processes of the machine left it, before a reply is made.
    void storeSharedState(qint64 configVersion, qint64 changeStamp)
    {
        const QString notify = KPallexUtils::isLangPackMode() ? QStringLiteral("notify_lang")
                                                              : QStringLiteral("notify");
        settings->setValue(QStringLiteral("%1/%2/%2").arg(kProjectId).arg(notify),
                           QStringList{QDateTime::currentDateTime().toString(Qt::TextDate),
                                       QString::number(configVersion),
                                       QString::number(changeStamp)});
        settings->sync();
    }

    SharedState sharedState(KPallexReply &reply)
    {
        QStringList list;
        reply.processNotify()->readStateList(list);
        SharedState state;
        if (list.size() >= 3) {
            state.next = QDateTime::fromString(list[0], Qt::TextDate);
            state.configVersion = list[1].toLongLong();
            state.changeStamp = list[2].toLongLong();
        }
        return state;
    }

    // The version of the project's current data file as another process reads it; 0 for none.
    static qint64 currentFileVersion()
    {
        KPallexPublicData store(KPallexUtils::dataDir(), static_cast<int>(kProjectId));
        KPallexError error;
        KPallexError detail;
        if (!store.readOriginalData(replytest::kFileKey.toLatin1(), replytest::kIv.toLatin1(),
                                    &error, &detail, KPallexUtils::oldDataFileName(),
                                    DataFileKind::Config))
            return 0;
        return store.newDataVersion();
    }

    static IdsReadStatus storedIds(qint64 version, QList<qulonglong> *ids = nullptr)
    {
        KPallexModuleIdListData store(KPallexUtils::dataDir(), static_cast<int>(kProjectId));
        const IdsReadStatus status = store.readIdsDataForFilters(version, kFilters);
        if (ids)
            *ids = store.ids();
        return status;
    }

    static bool storeIds(qint64 version, const QVariantMap &filters)
    {
        KPallexModuleIdListData store(KPallexUtils::dataDir(), static_cast<int>(kProjectId));
        KPallexError error;
        return store.setIdsData(filters, {7}, version, 604800, &error);
    }

    // Another process's try of the project mutex.
    static bool mutexIsFree()
    {
        KPallexMutex other(replytest::projectMutexName());
        const bool locked = other.tryLock(0);
        if (locked)
            other.unlock();
        return locked;
    }

    QSharedPointer<kpallex::test::FakeNetworkManager> network =
        QSharedPointer<kpallex::test::FakeNetworkManager>::create();
    QSharedPointer<QSettings> settings;
    QSharedPointer<KPallexConfig> config;
    std::vector<bool> finishedWith;
};

} // namespace completiontest
