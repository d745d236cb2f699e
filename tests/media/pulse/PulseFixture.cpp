#include "media/pulse/PulseFixture.h"

#include "bridge/BridgeDispatcher.h"
#include "host/HostTestSupport.h"

#include <gio/gio.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <thread>

namespace test {

std::unique_ptr<host::HTMLExperienceWindowController> sampleController(RealTimeEnvironment& env)
{
    writeFile(env.home.path() / "apps" / "sample" / "index.html", "<p>app</p>");
    bridge::installBridge();
    auto controller = std::make_unique<host::HTMLExperienceWindowController>(env.home.path() / "apps" / "sample",
        host::HTMLExperienceWindowController::Style::Window, sampleKind(), "sample");
    controller->clearWebCache();
    return controller;
}

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::size_t sharedWords(const std::string& a, const std::string& b)
{
    auto split = [](const std::string& text) {
        std::set<std::string> words;
        std::istringstream stream(text);
        for (std::string word; stream >> word;)
            words.insert(word);
        return words;
    };
    auto left = split(a), right = split(b);
    return static_cast<std::size_t>(std::count_if(left.begin(), left.end(), [&](const std::string& word) { return right.count(word) != 0; }));
}

PlayedSound::PlayedSound(const std::filesystem::path& wav)
{
    m_player = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, nullptr, "paplay", "--device=test", wav.c_str(), nullptr);
    if (!m_player)
        return;
    g_subprocess_wait_async(
        m_player, nullptr,
        [](GObject*, GAsyncResult*, gpointer data) {
            std::unique_ptr<std::shared_ptr<bool>> ended(static_cast<std::shared_ptr<bool>*>(data));
            **ended = true;
        },
        new std::shared_ptr<bool>(m_ended));
}

PlayedSound::~PlayedSound()
{
    if (!m_player)
        return;
    g_subprocess_force_exit(m_player);
    g_subprocess_wait(m_player, nullptr, nullptr);
    g_object_unref(m_player);
}

} // namespace test
