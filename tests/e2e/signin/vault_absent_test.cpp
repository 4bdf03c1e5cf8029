// The record's Secret Service item on a session bus without any Secret Service: every operation
// is a failure, never "no record".

#include "temp_dir.hpp"

#include "signin/store.hpp"

#include <gtest/gtest.h>

namespace {

TEST(NoSecretService, ReadFailsInsteadOfReportingNoRecord)
{
    signin_test::TempDir temp;
    const auto context = signin::make_signin_context(temp.path());
    const auto result = signin::read_shared_record(context);
    ASSERT_TRUE(std::holds_alternative<signin::RecordFailed>(result));
    EXPECT_FALSE(std::get<signin::RecordFailed>(result).error.empty());
}

TEST(NoSecretService, WriteAndDeleteFailWithText)
{
    signin_test::TempDir temp;
    const auto context = signin::make_signin_context(temp.path());
    const auto written = signin::write_shared_record(context, R"({"v":1})");
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().empty());
    const auto deleted = signin::delete_shared_record(context);
    ASSERT_FALSE(deleted.has_value());
    EXPECT_FALSE(deleted.error().empty());
}

} // namespace
