// The records a request run carries: its parameters and the documents it keeps.
#include "exchange/KPallexRequestParams.h"
#include "exchange/KPallexVersionedData.h"

#include <gtest/gtest.h>

namespace {

// Besides the digest, this pins what clear() touches and what it leaves. The digest is the MD5 of
// "abc", and storing an empty array drops the bytes without recomputing it, so md5 can describe
// bytes the record no longer holds.
TEST(VersionedData, KeepsTheDigestOfTheLastNonEmptyBytes)
{
    VersionedData data;
    EXPECT_EQ(data.format(), 2);
    EXPECT_FALSE(data.hasData());
    data.setData("abc");
    EXPECT_EQ(data.md5, "900150983cd24fb0d6963f7d28e17f72");
    data.setData(QByteArray());
    EXPECT_FALSE(data.hasData());
    EXPECT_EQ(data.md5, "900150983cd24fb0d6963f7d28e17f72");

    // Version and format are set apart from the values checked before and after, so the checks
    // show which of them clear() resets: the version goes back to 0, the format stays 1.
    data.setData("abc");
    data.setVersion(9);
    data.setFormat(1);
    data.clear();
    EXPECT_EQ(data.version, 0);
    EXPECT_FALSE(data.hasData());
    EXPECT_EQ(data.md5, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(data.format(), 1);
}

TEST(RequestParams, NamesItsEnumerationsInVariantsAndResetsEveryField)
{
    EXPECT_EQ(QVariant::fromValue(RequestParams::RequestMode::MessageDriven).toString(),
              "MessageDriven");
    EXPECT_EQ(QVariant::fromValue(RequestParams::StartPoint::Ids).toString(), "Ids");
    // QVariant::fromValue has registered the enumeration by now, so the lookup by its qualified
    // name must give the same id as the template.
    EXPECT_EQ(QMetaType::type("RequestParams::RequestMode"),
              qMetaTypeId<RequestParams::RequestMode>());

    // Each field gets a value other than the one reset() leaves, so a field that reset() forgot
    // would show up below.
    RequestParams source;
    source.m_projectId = 60;
    source.m_configVersion = 5;
    source.m_msgConfigVersion = 6;
    source.m_filters = {{"lang", "de_DE"}};
    source.m_startPoint = RequestParams::StartPoint::Ids;
    source.m_requestMode = RequestParams::RequestMode::AccountChanged;
    source.m_category = 2;
    source.m_langVersion = 7;
    RequestParams params;
    params.copyFrom(source);
    EXPECT_EQ(params.m_projectId, 60);
    EXPECT_EQ(params.m_filters, source.m_filters);
    EXPECT_EQ(params.m_requestMode, RequestParams::RequestMode::AccountChanged);
    EXPECT_EQ(params.m_langVersion, 7);

    params.reset();
    EXPECT_EQ(params.m_projectId, 0);
    EXPECT_EQ(params.m_configVersion, 0);
    EXPECT_EQ(params.m_msgConfigVersion, 0);
    EXPECT_TRUE(params.m_filters.isEmpty());
    EXPECT_EQ(params.m_startPoint, RequestParams::StartPoint::Probe);
    EXPECT_EQ(params.m_requestMode, RequestParams::RequestMode::Polling);
    EXPECT_EQ(params.m_category, 0);
    EXPECT_EQ(params.m_langVersion, 0);
    EXPECT_NE(params.qt_metacast("RequestParams"), nullptr);
}

} // namespace
