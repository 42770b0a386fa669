// How the requester reads the service's probe and ids answers, and which answers it refuses.
#include "../exchange/ProtocolFixtures.h"
#include "RequesterTestSupport.h"

#include <gtest/gtest.h>

#include <utility>

using namespace requestertest;
using exchangetest::encodeIds;
using exchangetest::encodeProbe;
using exchangetest::ProbeAnswer;

namespace {

const QVariantMap kJson{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};

class KPallexRequesterProbe : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(h.start()); }

    void answerProbe(const ProbeAnswer &answer, QVariantMap headers = kJson)
    {
        h.answer(200, encodeProbe(1, answer), headers);
    }

    RequesterHarness h;
};

TEST_F(KPallexRequesterProbe, AnUnchangedConfigurationIsHandedOverAtOnce)
{
    ProbeAnswer unchanged;
    unchanged.code = 1110;
    answerProbe(unchanged);
    ASSERT_EQ(h.owner.handedOver.size(), 1u);
    EXPECT_TRUE(h.requester->isNoUpdate());
    EXPECT_TRUE(h.requester->hasProbeResult());
    EXPECT_EQ(h.owner.handedOver[0].config.version, 4) << "the version the process holds";
    EXPECT_FALSE(h.owner.handedOver[0].useDefaultLanguage);
    EXPECT_EQ(h.network->sent.size(), 1u) << "nothing downloaded";
    EXPECT_TRUE(h.owner.finished.empty()) << "the owner decides how the run goes on";
}

TEST_F(KPallexRequesterProbe, NewDataStartsOneFullDownloadOfTheAddressGiven)
{
    answerProbe(ProbeAnswer{});
    ASSERT_EQ(h.network->sent.size(), 2u);
    const FakeNetworkRequest *download = h.network->last();
    EXPECT_EQ(download->address, QUrl(QStringLiteral("https://cdn/full")));
    EXPECT_EQ(download->operation, INetworkRequest::Get);
    EXPECT_EQ(download->name, QStringLiteral("download"));
    EXPECT_TRUE(download->query.isEmpty());
    EXPECT_EQ(download->headers.keys(), QStringList{QStringLiteral("Client-Ver")});
    EXPECT_EQ(download->props.value(QStringLiteral("md5")).toString(),
              QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(h.requester->state(), RequesterState::DownloadingConfig);
    EXPECT_EQ(h.requester->configData().version, 5);
}

// A patch is fetched only in the one algorithm version the module applies; any other means the
// full document.
class KPallexRequesterPatchVersion : public KPallexRequesterProbe,
                                     public ::testing::WithParamInterface<std::pair<int, QString>>
{
};

TEST_P(KPallexRequesterPatchVersion, ChoosesTheAddressToFetch)
{
    ProbeAnswer patch;
    patch.retType = 3;
    patch.diffUrl = QStringLiteral("https://cdn/patch");
    patch.diffVer = GetParam().first;
    answerProbe(patch);
    ASSERT_EQ(h.network->sent.size(), 2u);
    EXPECT_EQ(h.network->last()->address, QUrl(GetParam().second));
}

INSTANTIATE_TEST_SUITE_P(DiffVersions, KPallexRequesterPatchVersion,
                         ::testing::Values(std::pair{1, QStringLiteral("https://cdn/patch")},
                                           std::pair{2, QStringLiteral("https://cdn/full")}),
                         [](const auto &info) {
                             return "Version" + std::to_string(info.param.first);
                         });

TEST_F(KPallexRequesterProbe, AProtobufContentTypeWithParametersIsReadAsProtobuf)
{
    h.answer(200, encodeProbe(2, ProbeAnswer{}),
             {{QStringLiteral("content-type"),
               QStringLiteral("application/x-protobuf; charset=utf-8")}});
    EXPECT_EQ(h.requester->state(), RequesterState::DownloadingConfig);
    EXPECT_EQ(h.requester->configData().format(), 2);
}

TEST_F(KPallexRequesterProbe, AnAnswerWithoutContentTypeIsReadAsJson)
{
    h.answer(200, encodeProbe(1, ProbeAnswer{}), {});
    EXPECT_EQ(h.requester->state(), RequesterState::DownloadingConfig);
    EXPECT_EQ(h.requester->configData().format(), 1);
}

TEST_F(KPallexRequesterProbe, AnUnreadableAnswerEndsTheRunWithAnError)
{
    h.answer(200, QByteArrayLiteral("not a probe answer"), kJson);
    ASSERT_EQ(h.owner.finished.size(), 1u);
    EXPECT_TRUE(h.owner.finished[0].error.hasError());
    EXPECT_FALSE(h.requester->hasProbeResult());
    EXPECT_TRUE(h.requester->isIdle());
}

TEST_F(KPallexRequesterProbe, ANetworkErrorEndsTheRunWithTheNetworkError)
{
    h.answer(0, QByteArray(), {}, 5);
    ASSERT_EQ(h.owner.finished.size(), 1u);
    EXPECT_EQ(h.owner.finished[0].error.code(), KPallexError::NetworkError);
    EXPECT_EQ(h.owner.finished[0].error.detail(), 5);
    EXPECT_EQ(h.owner.finished[0].error.text(), QStringLiteral("5"));
    EXPECT_EQ(h.owner.finished[0].interval, replytest::kInterval);
}

TEST_F(KPallexRequesterProbe, ALateAnswerOfAnAbandonedRunIsIgnored)
{
    FakeNetworkRequest *abandoned = h.network->last();
    h.answer(0, QByteArray(), {}, 5);
    ASSERT_TRUE(h.requester->isIdle());
    ASSERT_TRUE(h.start());
    ASSERT_EQ(h.network->sent.size(), 2u);
    // The first probe's answer again: it must not pass for the second's.
    ProbeAnswer unchanged;
    unchanged.code = 1110;
    h.answer(200, encodeProbe(1, unchanged), kJson, 0, abandoned);
    EXPECT_TRUE(h.owner.handedOver.empty());
    EXPECT_EQ(h.owner.finished.size(), 1u);
    EXPECT_EQ(h.requester->state(), RequesterState::Probing);
    answerProbe(unchanged);
    EXPECT_EQ(h.owner.handedOver.size(), 1u) << "the current answer still counts";
}

TEST_F(KPallexRequesterProbe, AnswersWhileIdleAreIgnored)
{
    FakeNetworkRequest *probe = h.network->last();
    h.requester->finish();
    answerProbe(ProbeAnswer{});
    EXPECT_EQ(h.network->sent.size(), 1u);
    EXPECT_TRUE(h.owner.finished.empty());
    EXPECT_TRUE(h.owner.handedOver.empty());
    EXPECT_NE(probe, nullptr);
}

struct CompressCase
{
    const char *name;
    std::optional<QString> value;
    bool passes;
};

class KPallexRequesterCompressHeader : public ::testing::TestWithParam<CompressCase>
{
};

TEST_P(KPallexRequesterCompressHeader, OnlyAbsentOrOnePasses)
{
    const CompressCase &c = GetParam();
    RequesterHarness h;
    ASSERT_TRUE(h.start());
    QVariantMap headers = kJson;
    if (c.value)
        headers.insert(QStringLiteral("X-Vane-Compress-On"), *c.value);
    h.answer(200, encodeProbe(1, ProbeAnswer{}), headers);
    if (c.passes) {
        EXPECT_EQ(h.requester->state(), RequesterState::DownloadingConfig);
        EXPECT_TRUE(h.owner.finished.empty());
    } else {
        ASSERT_EQ(h.owner.finished.size(), 1u);
        EXPECT_EQ(h.owner.finished[0].error.code(), KPallexError::DecompressError);
        EXPECT_EQ(h.owner.finished[0].error.text(), QStringLiteral("X-Vane-Compression-On error"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, KPallexRequesterCompressHeader,
                         ::testing::Values(CompressCase{"Absent", std::nullopt, true},
                                           CompressCase{"One", QStringLiteral("1"), true},
                                           CompressCase{"Zero", QStringLiteral("0"), false},
                                           CompressCase{"Two", QStringLiteral("2"), false},
                                           CompressCase{"Word", QStringLiteral("yes"), false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KPallexRequesterMemoryGate, AShortPageFileRefusesTheProbeOnceDataIsStored)
{
    RequesterHarness h;
    ASSERT_TRUE(replytest::writeCurrentData(3));
    KPallexError error;
    KPallexError detail;
    ASSERT_TRUE(h.owner.store->readOriginalData(
        replytest::kFileKey.toLatin1(), replytest::kIv.toLatin1(), &error, &detail,
        KPallexUtils::oldDataFileName(), DataFileKind::Config));
    // 8 GiB in all, 100 MiB available.
    qputenv("KPALLEX_TEST_MEMORY", "8589934592,104857600");
    ASSERT_TRUE(h.start());
    h.answer(200, encodeProbe(1, ProbeAnswer{}), kJson);
    qunsetenv("KPALLEX_TEST_MEMORY");
    ASSERT_EQ(h.owner.finished.size(), 1u);
    EXPECT_EQ(h.owner.finished[0].error.code(), KPallexError::MemoryInsufficient);
    EXPECT_EQ(h.owner.finished[0].error.text(),
              QStringLiteral("swapAvail:100MB, swapTotal:8192MB, swapRequiredMB:200."));
}

TEST(KPallexRequesterMemoryGate, EveryProbePassesWhileNoDataIsStored)
{
    RequesterHarness h;
    qputenv("KPALLEX_TEST_MEMORY", "8589934592,104857600");
    ASSERT_TRUE(h.start());
    h.answer(200, encodeProbe(1, ProbeAnswer{}), kJson);
    qunsetenv("KPALLEX_TEST_MEMORY");
    EXPECT_EQ(h.requester->state(), RequesterState::DownloadingConfig);
}

class KPallexRequesterIds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The document stored earlier, in JSON: the run resolves the ids answer against it.
        exchangetest::GroupEntry group;
        group.id = 1;
        group.name = QStringLiteral("g");
        KPallexError error;
        ASSERT_TRUE(h.owner.store->setNewData(
            4, 1, exchangetest::encodeDocument(1, {group}), replytest::kFileKey.toLatin1(),
            replytest::kIv.toLatin1(), DataFileKind::Config, &error));
        ASSERT_TRUE(h.start(RequestParams::StartPoint::Ids, RequestParams::RequestMode::Polling, 4,
                            filters));
    }

    const QVariantMap filters{{QStringLiteral("lang"), QStringLiteral("de_DE")}};
    RequesterHarness h;
};

TEST_F(KPallexRequesterIds, AUsableAnswerEndsTheRunWithItsIdsAndVersion)
{
    exchangetest::IdsAnswer answer;
    answer.ver = 42;
    answer.ids = QList<qint64>{7, 9};
    h.answer(200, encodeIds(1, answer),
             {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
              {QStringLiteral("X-Vane-Original-Length"), QStringLiteral("77")},
              {QStringLiteral("Content-Encoding"), QStringLiteral("gzip")}});
    ASSERT_EQ(h.owner.finished.size(), 1u);
    const Finished &end = h.owner.finished[0];
    EXPECT_FALSE(end.error.hasError()) << end.error.code();
    EXPECT_EQ(end.ids, (QList<qint64>{7, 9}));
    EXPECT_EQ(end.config.version, 42);
    EXPECT_EQ(end.config.format(), 1);
    EXPECT_EQ(end.filters, filters);
    EXPECT_EQ(end.interval, replytest::kInterval);
    EXPECT_TRUE(end.hasData) << "resolved against the stored document";
    EXPECT_TRUE(h.requester->isIdle());
}

TEST_F(KPallexRequesterIds, AnUnusableAnswerKeepsTheEarlierIds)
{
    h.answer(200, QByteArrayLiteral("garbage"), kJson);
    ASSERT_EQ(h.owner.finished.size(), 1u);
    EXPECT_TRUE(h.owner.finished[0].error.hasError());
    EXPECT_TRUE(h.owner.finished[0].ids.isEmpty());
    EXPECT_EQ(h.owner.finished[0].filters, filters) << "a failed run still names its filters";
}

TEST_F(KPallexRequesterIds, ARunStartedFromTheOwnersEndFindsTheRequesterIdle)
{
    bool started = false;
    h.owner.onFinishedHook = [&] { started = started || h.start(); };
    h.answer(200, encodeIds(1, exchangetest::IdsAnswer{}), kJson);
    EXPECT_TRUE(started);
    EXPECT_EQ(h.requester->state(), RequesterState::Probing);
}

// The owner reads what it was handed after it started the next run from inside onFinished.
class LateReadingOwner : public FakeOwner
{
public:
    void onFinished(const QVariantMap &filters, const VersionedData &config,
                    const QList<qint64> &ids, RequestReport &report, const KPallexData &data,
                    const KPallexI18n &translations, qint64 next) override
    {
        if (startNext)
            startNext();
        FakeOwner::onFinished(filters, config, ids, report, data, translations, next);
    }
    std::function<void()> startNext;
};

TEST(KPallexRequesterEnd, WhatTheOwnerIsHandedSurvivesTheNextRunsStart)
{
    RequesterHarness h;
    LateReadingOwner owner;
    owner.setConfig(h.config.toWeakRef());
    KPallexRequester requester(QWeakPointer<INetworkManager>(h.network), h.config.toWeakRef(),
                               &owner);
    const QVariantMap filters{{QStringLiteral("lang"), QStringLiteral("de_DE")}};
    RequestParams params;
    params.m_projectId = replytest::kProjectId;
    params.m_configVersion = 4;
    params.m_startPoint = RequestParams::StartPoint::Ids;
    params.m_filters = filters;
    ASSERT_TRUE(requester.request(params));
    RequestParams next;
    next.m_projectId = replytest::kProjectId;
    owner.startNext = [&] { requester.request(next); };
    FakeNetworkReply reply(h.network->last());
    reply.body = encodeIds(1, exchangetest::IdsAnswer{});
    reply.responseHeaders = kJson;
    requester.onNetworkReadyRead(&reply);
    requester.onNetworkFinished(&reply);
    ASSERT_EQ(owner.finished.size(), 1u);
    EXPECT_EQ(owner.finished[0].filters, filters);
    EXPECT_EQ(owner.finished[0].config.version, 42);
    EXPECT_EQ(requester.state(), RequesterState::Probing);
}

} // namespace
