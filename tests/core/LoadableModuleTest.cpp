#include "core/LoadableModule.h"
#include "core/loadable/ProbeModule.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(LoadableModuleTest, LoadsOnFirstUseOnceForEveryThread)
{
    core::LoadableModule module("probe");
    EXPECT_FALSE(module.isLoaded());
    std::vector<ProbeModule*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&module, &slot] {
            auto entry = module.entry<ProbeModule>();
            slot = entry.has_value() ? entry.value() : nullptr;
        });
    for (auto& thread : threads)
        thread.join();
    ASSERT_NE(seen.front(), nullptr);
    for (auto* probe : seen)
        EXPECT_EQ(probe, seen.front());
    EXPECT_TRUE(module.isLoaded());
    EXPECT_EQ(seen.front()->entries(), 1);
    EXPECT_EQ(seen.front()->twice(21), 42);
}

TEST(LoadableModuleTest, AMissingModuleIsAnErrorNamingItLoggedOnceAndNotTriedAgain)
{
    test::LogCapture log;
    core::LoadableModule module("no-such-part");
    std::string error;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto entry = module.entry<ProbeModule>();
        ASSERT_FALSE(entry.has_value());
        error = entry.error().message();
        EXPECT_NE(error.find("libzelkai-no-such-part.so"), std::string::npos) << error;
        EXPECT_FALSE(module.isLoaded());
    }
    EXPECT_EQ(log.count(error), 1u);
}

} // namespace
