// What the requester sends: addresses, methods, query keys, headers, bodies and properties.
#include "RequesterTestSupport.h"

#include "KPallexAes.h"
#include "KPallexCommonFilters.h"

#include <gtest/gtest.h>

using namespace requestertest;

namespace {

// Each test starts a run through the harness and then reads what the fake network component
// recorded, so no request leaves the process. Probe runs are checked for their GET address, query,
// headers and properties, ids runs for their POST and for the body, which is decrypted again to
// see the filters. The table test calls requestIds() on a run that has already started, because
// the reason sent depends on the mode of that run. The remaining tests cover a second run during
// the first, runs that cannot send, and the text form of a query.
TEST(KPallexRequesterSend, AProbeRunSendsOneProbeWithItsQueryHeadersAndProperties)
{
    RequesterHarness h;
    ASSERT_TRUE(h.start());
    ASSERT_EQ(h.network->sent.size(), 1u);
    const FakeNetworkRequest *probe = h.network->last();
    EXPECT_EQ(probe->operation, INetworkRequest::Get);
    EXPECT_EQ(probe->address.host(), QStringLiteral("cdn.test"));
    EXPECT_TRUE(probe->address.path().contains(QStringLiteral("/v3/project/60/bucket/")))
        << probe->address.toString().toStdString();
    EXPECT_TRUE(probe->address.path().endsWith(QStringLiteral("/ver")));
    EXPECT_EQ(probe->headers.value(QStringLiteral("Client-Ver")).toString(), getVersion());
    EXPECT_FALSE(probe->headers.contains(QStringLiteral("Release-Mode")));
    const QVariantMap &q = probe->query;
    EXPECT_EQ(q.value(QStringLiteral("diff_on")), QVariant(QStringLiteral("true")));
    EXPECT_EQ(q.value(QStringLiteral("diff_ver")), QVariant(QStringLiteral("1")));
    EXPECT_EQ(q.value(QStringLiteral("compress")), QVariant(QStringLiteral("1")));
    EXPECT_EQ(q.value(QStringLiteral("client_ver")),
              QVariant(KPallexCommonFilters::getTavoVersion()));
    EXPECT_EQ(q.value(QStringLiteral("format_type")), QVariant(QStringLiteral("1")));
    // The harness starts at configVersion 4 unless told otherwise, and that number travels as ver.
    EXPECT_EQ(q.value(QStringLiteral("ver")), QVariant(QStringLiteral("4")));
    EXPECT_EQ(q.value(QStringLiteral("skv")), QVariant(QStringLiteral("skv0000000")));
    EXPECT_EQ(q.value(QStringLiteral("with_is_filter")), QVariant(QStringLiteral("true")));
    // Outside language-pack mode only the switch itself travels.
    EXPECT_EQ(q.value(QStringLiteral("with_i18n")).type(), QVariant::Bool);
    EXPECT_FALSE(q.contains(QStringLiteral("i18n_lan")));
    EXPECT_EQ(probe->props.value(QStringLiteral("projectId")).toLongLong(), 60);
    EXPECT_TRUE(probe->props.value(QStringLiteral("allowToRequestIds")).toBool());
    EXPECT_TRUE(h.requester->hasProbed());
    // No answer has been handed back, so the run stays in its first state.
    EXPECT_EQ(h.requester->state(), RequesterState::Probing);
}

TEST(KPallexRequesterSend, ARunRefusedWhileAnotherIsInFlightSendsNothing)
{
    RequesterHarness h;
    ASSERT_TRUE(h.start());
    // The first probe is still unanswered, so the requester is not idle and start() returns false
    // without adding to the sent list.
    EXPECT_FALSE(h.start(RequestParams::StartPoint::Ids));
    EXPECT_EQ(h.network->sent.size(), 1u);
    EXPECT_EQ(h.requester->params().m_configVersion, 4);
}

// One row: the run's mode and the reason given to requestIds(), then the flow control type and the
// rate limit pass expected on the request. The pass follows the type: 0 gives 10, 1 gives 0, 2
// gives 5, 3 gives 15, 4 gives 20 and 5 gives 0.
struct RateCase
{
    // Becomes the suffix of the test's name, so it has to be unique in the table and made of
    // characters GoogleTest accepts there.
    const char *name;
    RequestParams::RequestMode mode;
    qint32 reason;
    int flowControlType;
    int ratelimitPass;
};

class KPallexRequesterIdsReason : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(KPallexRequesterIdsReason, CarriesTheAdjustedReasonAndItsRateLimitPass)
{
    const RateCase &c = GetParam();
    RequesterHarness h;
    ASSERT_TRUE(h.start(RequestParams::StartPoint::Probe, c.mode));
    // The probe of this run is still unanswered; the call adds the ids request behind it, which is
    // why last() gives the ids request.
    h.requester->requestIds(2, 9, {{QStringLiteral("lang"), QStringLiteral("de_DE")}}, c.reason);
    const FakeNetworkRequest *ids = h.network->last();
    EXPECT_EQ(ids->props.value(QStringLiteral("flowControlType")).toInt(), c.flowControlType);
    EXPECT_EQ(ids->headers.value(QStringLiteral("X-Ratelimit-Pass")).toInt(), c.ratelimitPass);
}

// Polling passes the reason through unchanged. A message-driven run reports 3 whatever the reason.
// A start-up run keeps 0 but turns the other reasons listed into 4, so reason 1 gives type 4 and
// pass 20.
INSTANTIATE_TEST_SUITE_P(
    Table, KPallexRequesterIdsReason,
    ::testing::Values(
        RateCase{"PollingMissingFile", RequestParams::RequestMode::Polling, 0, 0, 10},
        RateCase{"PollingNewData", RequestParams::RequestMode::Polling, 1, 1, 0},
        RateCase{"PollingAccount", RequestParams::RequestMode::Polling, 2, 2, 5},
        RateCase{"PollingExpired", RequestParams::RequestMode::Polling, 5, 5, 0},
        RateCase{"MessageAnyReason", RequestParams::RequestMode::MessageDriven, 0, 3, 15},
        RateCase{"MessageNewData", RequestParams::RequestMode::MessageDriven, 1, 3, 15},
        RateCase{"StartUpMissingFile", RequestParams::RequestMode::StartUp, 0, 0, 10},
        RateCase{"StartUpNewData", RequestParams::RequestMode::StartUp, 1, 4, 20},
        RateCase{"StartUpExpired", RequestParams::RequestMode::StartUp, 5, 4, 20}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KPallexRequesterSend, TheIdsRequestPostsTheEncryptedFiltersWithItsQuery)
{
    RequesterHarness h;
    const QVariantMap filters{{QStringLiteral("lang"), QStringLiteral("de_DE")}};
    ASSERT_TRUE(
        h.start(RequestParams::StartPoint::Ids, RequestParams::RequestMode::Polling, 7, filters));
    ASSERT_EQ(h.network->sent.size(), 1u) << "no probe before the ids request";
    EXPECT_FALSE(h.requester->hasProbed());
    const FakeNetworkRequest *ids = h.network->last();
    EXPECT_EQ(ids->operation, INetworkRequest::Post);
    EXPECT_EQ(ids->address.host(), QStringLiteral("api.test"));
    EXPECT_TRUE(ids->address.path().endsWith(QStringLiteral("/v3/project/60/ids")));
    EXPECT_EQ(ids->query.value(QStringLiteral("encryption_off")), QVariant(QStringLiteral("true")));
    EXPECT_EQ(ids->query.value(QStringLiteral("ver")), QVariant(QStringLiteral("7")));
    EXPECT_FALSE(ids->query.contains(QStringLiteral("with_i18n")));
    EXPECT_FALSE(ids->query.contains(QStringLiteral("diff_on")));
    EXPECT_EQ(ids->headers.value(QStringLiteral("Accept-Encoding")),
              QVariant(QStringLiteral("gzip, deflate")));
    // An ids start in polling mode goes out with type 5, the type the table expects for reason 5.
    EXPECT_EQ(ids->props.value(QStringLiteral("flowControlType")).toInt(), 5);
    // The body can be checked only by decrypting it with the key and iv the requester used; the
    // filter value must then show up as readable text.
    const QByteArray plain = KPallexAes::decrypt(QByteArrayLiteral("responsekey00000"),
                                                 replytest::kIv.toLatin1(), ids->body);
    EXPECT_FALSE(plain.isEmpty());
    EXPECT_TRUE(plain.contains("de_DE"));
}

TEST(KPallexRequesterSend, AnIdsStartRunAsksInTheStoredDocumentsOwnMode)
{
    RequesterHarness h;
    KPallexError error;
    // Stored before the start, because the run takes its format from the document held. The 1 is
    // the format that configData() reports at the end, and 7 is the version the run is started
    // with.
    ASSERT_TRUE(h.owner.store->setNewData(7, 1, QByteArrayLiteral("{\"content\":[]}"),
                                          replytest::kFileKey.toLatin1(), replytest::kIv.toLatin1(),
                                          DataFileKind::Config, &error));
    ASSERT_TRUE(h.start(RequestParams::StartPoint::Ids, RequestParams::RequestMode::Polling, 7,
                        {{QStringLiteral("lang"), QStringLiteral("de_DE")}}));
    const QByteArray plain = KPallexAes::decrypt(
        QByteArrayLiteral("responsekey00000"), replytest::kIv.toLatin1(), h.network->last()->body);
    EXPECT_TRUE(plain.startsWith('{')) << "a JSON body for a JSON document: " << plain.data();
    EXPECT_EQ(h.requester->configData().format(), 1);
}

TEST(KPallexRequesterSend, ARunThatCannotMakeItsRequestEndsAtOnceWithTheNetworkError)
{
    for (const bool withComponent : {false, true})
        for (const auto point :
             {RequestParams::StartPoint::Probe, RequestParams::StartPoint::Ids}) {
            SCOPED_TRACE(withComponent ? "component refuses the request" : "no network component");
            RequesterHarness h;
            // The requester was given a weak pointer, so dropping the harness's strong one leaves
            // it without a component. The other branch keeps the component but lets it turn the
            // request down.
            if (withComponent)
                h.network->refusesRequests = true;
            else
                h.network.reset();
            // start() still returns true: the run was accepted, and its end has already reached
            // the owner by the time the call returns.
            ASSERT_TRUE(h.start(point));
            ASSERT_EQ(h.owner.finished.size(), 1u);
            EXPECT_EQ(h.owner.finished[0].error.code(), KPallexError::NetworkError);
            // A failure to send leaves the project's normal interval in place.
            EXPECT_EQ(h.owner.finished[0].interval, replytest::kInterval);
            EXPECT_TRUE(h.requester->isIdle()) << "a later run is not refused";
        }
}

TEST(KPallexRequesterSend, ARunWithoutOwnerIsDropped)
{
    KPallexRequester requester({}, {}, nullptr);
    RequestParams params;
    EXPECT_FALSE(requester.request(params));
    EXPECT_TRUE(requester.isIdle());
}

TEST(KPallexRequesterSend, QueryUrlTextListsThePropertiesInKeyOrder)
{
    // The properties are written with projectId first and must come out with allowToRequestIds
    // first, the number and the boolean both turned into text.
    const ResponseInfo info{
        QStringLiteral("http://cdn.test/v3/60"),
        QString(),
        {{QStringLiteral("projectId"), 60}, {QStringLiteral("allowToRequestIds"), true}}};
    EXPECT_EQ(buildQueryUrl(info),
              QStringLiteral("http://cdn.test/v3/60?allowToRequestIds=true&projectId=60"));
    // Without properties the address comes back as it is, with no question mark added.
    EXPECT_EQ(buildQueryUrl(ResponseInfo{QStringLiteral("u"), QString(), {}}), QStringLiteral("u"));
}

} // namespace
