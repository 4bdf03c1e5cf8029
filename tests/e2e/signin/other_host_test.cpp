// The sign-in client built for a platform host (SIGNIN_TEST_HOST) it must not talk to: one whose
// certificate comes from a CA the world does not trust, or one that does not resolve.

#include "platform_control.hpp"

#include "signin/net.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using nlohmann::json;
using signin::NetError;

constexpr std::string_view TICKET_16 = "T-0123456789abcd";

// The fake platform is scripted to accept both calls, so only the connection itself can fail them;
// and it must record no request, so no token or ticket left the process.
TEST(PlatformClient, HostThatCannotBeTrustedOrFoundIsUnavailable)
{
    signin_test::PlatformControl platform;
    platform.reset();
    platform.reply("/api/sso/ticket", 200, { { "ticket", TICKET_16 } });
    platform.reply("/api/sso/client-session", 200,
                   { { "user", { { "id", "u-1" } } }, { "token", "access" }, { "refreshToken", "refresh" } });

    const auto client = signin::build_signin_client();
    const auto ticket = signin::post_ticket(*client, "access-token");
    ASSERT_FALSE(ticket.has_value()) << SIGNIN_TEST_HOST;
    EXPECT_EQ(ticket.error(), NetError::Unavailable);
    const auto session = signin::post_client_session(*client, TICKET_16);
    ASSERT_FALSE(session.has_value()) << SIGNIN_TEST_HOST;
    EXPECT_EQ(session.error(), NetError::Unavailable);

    EXPECT_TRUE(platform.requests().empty()) << platform.requests().dump();
}

} // namespace
