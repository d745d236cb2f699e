#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace host {
class HTMLExperienceWindowController;
}

namespace platform {
class Window;
}

namespace mainwindow {

// The main window's chat page as its parts reach it: the window, calls into
// the page (queued until it has loaded), a message kept in the transcript,
// and the app the window acts on. Each part's view of the window extends it.
class ChatPageSink {
public:
    virtual ~ChatPageSink() = default;
    virtual platform::Window& window() const = 0;
    virtual void callChat(std::string_view method, const nlohmann::json& arguments) = 0;
    // The page call, dropped while the window views another app.
    virtual void sendChatUnlessViewing(std::string_view method, const nlohmann::json& arguments) = 0;
    // A message outside a turn ("zelk", "error" or "assistant"), shown and kept.
    virtual void addChatMessage(const std::string& role, const std::string& text) = 0;
    // The viewed app while the registry knows it, else the current app.
    virtual host::HTMLExperienceWindowController& targetAppController() = 0;
};

} // namespace mainwindow
