#include "KPallexError.h"

#include <gtest/gtest.h>

TEST(KPallexError, FreshRecordHoldsNoError)
{
    const KPallexError error;
    EXPECT_FALSE(error.hasError());
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.step(), 0);
    EXPECT_EQ(error.detail(), 0);
    EXPECT_TRUE(error.text().isEmpty());
}

TEST(KPallexError, SetErrorKeepsTheStepOfTheLastReset)
{
    KPallexError error;
    error.reset(4);
    error.setError(KPallexError::HttpError, 503, QStringLiteral("unavailable"));
    EXPECT_TRUE(error.hasError());
    EXPECT_EQ(error.code(), 19);
    EXPECT_EQ(error.step(), 4);
    EXPECT_EQ(error.detail(), 503);
    EXPECT_EQ(error.text(), QStringLiteral("unavailable"));

    error.setError(KPallexError::NetworkError, 99, QStringLiteral("refused"));
    EXPECT_EQ(error.code(), 18);
    EXPECT_EQ(error.step(), 4);
    EXPECT_EQ(error.detail(), 99);
    EXPECT_EQ(error.text(), QStringLiteral("refused"));
}

TEST(KPallexError, ResetClearsTheErrorButKeepsItsDetailAndText)
{
    KPallexError error;
    error.setError(KPallexError::DecryptError, 7, QStringLiteral("bad block"));
    error.reset(2);
    EXPECT_FALSE(error.hasError());
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.step(), 2);
    EXPECT_EQ(error.detail(), 7);
    EXPECT_EQ(error.text(), QStringLiteral("bad block"));
}

TEST(KPallexError, WritingNoErrorClearsAnEarlierFailure)
{
    KPallexError error;
    error.setError(KPallexError::JsonParseError, 5, QStringLiteral("unterminated object"));
    error.setError(KPallexError::NoError, 0, QString());
    EXPECT_FALSE(error.hasError());
    EXPECT_EQ(error.detail(), 0);
    EXPECT_TRUE(error.text().isEmpty());
}
