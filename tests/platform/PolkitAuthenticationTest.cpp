#include "core/GLibEventLoop.h"
#include "platform/gtk/PolkitAuthentication.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

TEST(PolkitAuthenticationTest, WithoutAnAgentToAskTheAnswerIsNoOnTheMainLoop)
{
    // The polkit module loads on a worker for the first confirmation.
    // The test machine has no polkit agent, and no action of this name is installed.
    core::GLibEventLoop loop;
    platform::gtk::PolkitAuthentication authentication(loop, "app.zelkai.Tests.confirm");
    std::optional<bool> answer;
    authentication.confirmOwner("sign the form", [&answer](bool confirmed) { answer = confirmed; });
    EXPECT_FALSE(answer.has_value()) << "answered during the call";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answer && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(2000);
    }
    EXPECT_EQ(answer, false);
    // The answer is polkit's, not that of a module that failed to load.
    EXPECT_TRUE(platform::gtk::ModuleLoader::isLoaded("polkit"));
}

} // namespace
