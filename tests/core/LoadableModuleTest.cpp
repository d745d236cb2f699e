#include "core/LoadableModule.h"
#include "core/loadable/ProbeModule.h"
#include "support/LogCapture.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

TEST(LoadableModuleTest, AMissingModuleNamesThePartItsLibraryAndWhyLoggedOnceAndNotTriedAgain)
{
    test::ScopedTempHome temp;
    test::LogCapture log;
    core::LoadableModule module("http", temp.path());
    const std::string expected = "Web transfers and signature checks can't be used: the module " + (temp.path() / "libzelkai-http.so").string()
        + " could not be loaded: No such file or directory";
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto entry = module.entry<ProbeModule>();
        ASSERT_FALSE(entry.has_value());
        EXPECT_EQ(entry.error().message(), expected);
        EXPECT_FALSE(module.isLoaded());
        EXPECT_TRUE(module.wasTried());
    }
    EXPECT_EQ(log.count(expected), 1u);
}

TEST(LoadableModuleTest, AskingWhetherItIsLoadedNeverWaitsForALoadUnderWay)
{
    int gate[2];
    int entered[2];
    ASSERT_EQ(::pipe(gate), 0);
    ASSERT_EQ(::pipe(entered), 0);
    ::setenv("ZELKAI_PROBE_GATE", (std::to_string(gate[0]) + " " + std::to_string(entered[1])).c_str(), 1);
    core::LoadableModule module("gated");
    std::thread loading([&module] { (void)module.entry<int>(); });
    pollfd inEntry { entered[0], POLLIN, 0 };
    EXPECT_EQ(::poll(&inEntry, 1, 20000), 1) << "the load never started";

    auto asked = std::async(std::launch::async, [&module] { return std::pair(module.isLoaded(), module.wasTried()); });
    bool answered = asked.wait_for(5s) == std::future_status::ready;
    (void)!::write(gate[1], "x", 1);
    loading.join();
    EXPECT_TRUE(answered) << "the question waited for the load";
    EXPECT_EQ(asked.get(), std::pair(false, false));
    EXPECT_TRUE(module.isLoaded());
    ::unsetenv("ZELKAI_PROBE_GATE");
    for (int fd : { gate[0], gate[1], entered[0], entered[1] })
        ::close(fd);
}

// A module is loaded only from where no other user can change it: not its
// file, its folder or a folder above them (a sticky one such as /tmp aside).
TEST(LoadableModuleTest, AModuleOthersCanChangeIsRefused)
{
    test::ScopedTempHome temp;
    auto probe = core::moduleFolder() / "libzelkai-probe.so";
    ASSERT_TRUE(fs::exists(probe)) << probe;
    struct Case {
        const char* name;
        mode_t aboveMode;
        mode_t folderMode;
        mode_t fileMode;
        bool linked = false; // the folder holds a link to the file in a folder others can write
        bool othersOwn = false;
        bool loads = false;
    };
    std::vector<Case> cases = {
        { "only the owner writes", 0755, 0755, 0755, false, false, true },
        { "a sticky folder above that all can write", 01777, 0755, 0755, false, false, true },
        { "a folder above that all can write", 0777, 0755, 0755 },
        { "a folder the group can write", 0755, 0775, 0755 },
        { "a file all can write", 0755, 0755, 0757 },
        { "a link to a file in a folder all can write", 0755, 0755, 0755, true },
    };
    if (::geteuid() == 0)
        cases.push_back({ "another user's file", 0755, 0755, 0755, false, true });
    for (size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        auto above = temp.path() / std::to_string(index);
        auto folder = above / "modules";
        auto file = folder / "libzelkai-probe.so";
        fs::create_directories(folder);
        if (c.linked) {
            auto open = above / "open";
            fs::create_directories(open);
            fs::copy_file(probe, open / file.filename());
            ::chmod(open.c_str(), 0777);
            fs::create_symlink(open / file.filename(), file);
        } else {
            fs::copy_file(probe, file);
            ::chmod(file.c_str(), c.fileMode);
        }
        if (c.othersOwn) {
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        }
        ::chmod(folder.c_str(), c.folderMode);
        ::chmod(above.c_str(), c.aboveMode);

        core::LoadableModule module("probe", folder);
        auto entry = module.entry<ProbeModule>();
        EXPECT_EQ(entry.has_value(), c.loads) << c.name;
        if (!c.loads && !entry.has_value()) {
            EXPECT_NE(entry.error().message().find("can be changed by another user"), std::string::npos) << c.name << ": " << entry.error().message();
        }
        ::chmod(above.c_str(), 0755);
    }
}

} // namespace
