// The start-up sign-in of the real shell in a test world whose session bus has no Secret Service.

#include "shell_world.hpp"

#include <gtest/gtest.h>

namespace {

using namespace shell_world;

TEST(StartupWithoutSecretService, GivesNoVaultWithoutAnyRequest)
{
    test_support::FakePlatform platform;
    platform.reset();
    serve_panel(platform);
    ASSERT_TRUE(std::holds_alternative<signin::RecordFailed>(signin::read_shared_record(context())));

    auto shell = Shell::start();
    auto load = wait_for_load(platform, 1);
    ASSERT_TRUE(load) << shell->log();

    EXPECT_EQ(load->value("href", ""), kStartAddress);
    EXPECT_EQ(shell->lines("[kovra-signin] start: own sign-in (no-vault)\n"), 1u) << shell->log();
    // The lock taken before the failed read is free again.
    EXPECT_TRUE(signin::acquire_device_lock(signin::signin_dir(), std::chrono::milliseconds(0)).has_value());
    for (const auto& request : platform.requests())
        EXPECT_FALSE(request.path.starts_with("/api/")) << request.path;
}

} // namespace
