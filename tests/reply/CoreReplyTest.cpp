// The worker core builds a project's reply itself unless it is given another factory.
#include "ReplyTestSupport.h"
#include "engine/KPallexCore.h"

#include <gtest/gtest.h>

using namespace replytest;

namespace {

// A failed assertion here returns from this helper alone, so the calling test carries on and fails
// later on the missing reply.
void addItem(KPallexCore &core, const KPallexItem &item)
{
    // The slot is looked up by its name at run time, so a rename shows up as false here, not as a
    // build error. The direct connection runs it before the call returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(&core, "addRequestOnThread", Qt::DirectConnection,
                                          Q_ARG(KPallexItem, item)));
}

TEST(KPallexCoreReplies, CreatesOneReplyPerValidProject)
{
    ReplyHarness harness;
    KPallexCore core(harness.config.toWeakRef(), harness.settings.toWeakRef(), 600);
    core.setNetworkLoader([]() -> INetworkManager * { return nullptr; });
    addItem(core, projectItem());
    // The argument is the interval: both items share project id 60 and differ in 60 against 3600
    // seconds.
    addItem(core, projectItem(60));
    addItem(core, KPallexItem());

    auto *reply = dynamic_cast<KPallexReply *>(core.findReply(kProjectId));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->item().interval(), kInterval) << "the first item stays";
    EXPECT_EQ(core.findReply(0), nullptr);
    EXPECT_TRUE(reply->requester() != nullptr);
    EXPECT_EQ(reply->requestTimer(), nullptr) << "nothing starts before startRequestOnThread";
}

} // namespace
