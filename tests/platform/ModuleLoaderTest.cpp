#include "core/DispatchQueue.h"
#include "core/Log.h"
#include "core/ManualEventLoop.h"
#include "platform/gtk/ModuleLoader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using platform::gtk::ModuleLoader;

// The probe module of the loader's own tests; only its address is looked at.
struct ProbeModule;

// Each case names a module of its own: a module once loaded or tried stays so
// for the process.
TEST(ModuleLoaderTest, CallsWaitForTheLoadInTheirOrderThenRunAtOnce)
{
    core::ManualEventLoop loop;
    ModuleLoader loader(loop, "probe");
    ASSERT_FALSE(ModuleLoader::isLoaded("probe"));
    std::vector<std::string> heard;
    auto note = [&](const std::string& what) {
        return [&heard, what](core::Result<ProbeModule*> probe) {
            heard.push_back(probe.has_value() ? what + (probe.value() ? "" : " (none)") : probe.error().message());
        };
    };
    loader.withEntry<ProbeModule>([&](core::Result<ProbeModule*> probe) {
        note("first")(probe);
        // Made while the second still waits: it goes after it.
        loader.withEntry<ProbeModule>(note("asked by the first"));
    });
    loader.withEntry<ProbeModule>(note("second"));
    EXPECT_TRUE(heard.empty()) << "the module was loaded inside the call";

    ASSERT_TRUE(loop.runUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard, (std::vector<std::string> { "first", "second", "asked by the first" }));
    EXPECT_TRUE(ModuleLoader::isLoaded("probe"));

    // Loaded: another loader's call runs right away, on the same object.
    ModuleLoader other(loop, "probe");
    other.withEntry<ProbeModule>(note("loaded"));
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard.back(), "loaded");
    EXPECT_NE(ModuleLoader::entryHere<ProbeModule>("probe").value(), nullptr);
}

TEST(ModuleLoaderTest, AModuleThatCantLoadAnswersItsReasonToEveryCallAndIsLoggedOnce)
{
    std::vector<std::string> logged;
    core::setLogSink([&](const std::string& line) { logged.push_back(line); });
    core::ManualEventLoop loop;
    ModuleLoader first(loop, "no-such-part");
    ModuleLoader second(loop, "no-such-part");
    std::vector<std::string> errors;
    auto note = [&](core::Result<ProbeModule*> probe) { errors.push_back(probe.has_value() ? "loaded" : probe.error().message()); };
    first.withEntry<ProbeModule>(note);
    second.withEntry<ProbeModule>(note);
    ASSERT_TRUE(loop.runUntil([&] { return errors.size() == 2; }));
    // Tried before: answered without a worker.
    first.withEntry<ProbeModule>(note);
    auto onWorker = ModuleLoader::entryHere<ProbeModule>("no-such-part");
    core::setLogSink({});

    ASSERT_EQ(errors.size(), 3u);
    for (const auto& error : errors)
        EXPECT_NE(error.find("libzelkai-no-such-part.so"), std::string::npos) << error;
    ASSERT_FALSE(onWorker.has_value());
    EXPECT_EQ(onWorker.error().message(), errors.front());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged.front(), errors.front());
}

TEST(ModuleLoaderTest, NothingRunsOnceTheLoaderIsGone)
{
    core::ManualEventLoop loop;
    auto loader = std::make_unique<ModuleLoader>(loop, "gone-before-loading");
    bool ran = false;
    loader->withEntry<ProbeModule>([&](core::Result<ProbeModule*>) { ran = true; });
    loader.reset();
    core::globalQueue(core::QueuePriority::Utility).waitUntilIdle();
    loop.runUntilIdle();
    EXPECT_FALSE(ran);
}

} // namespace
