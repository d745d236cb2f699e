#pragma once

#include "core/WeakPtr.h"
#include "mainwindow/ChatPageSink.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace platform {
enum class PermissionState;
}

namespace mainwindow {

class PageActions;

// The chat's permission cards: one card for each permission of the system the
// acting app needs and this computer has not allowed, asked about again when
// the program becomes active, and gone once it is allowed. Main thread only.
class PermissionCards {
public:
    // What the permission cards need of the main window.
    class Window : public ChatPageSink {
    public:
        virtual bool builderBusy() const = 0;
        virtual void pushAppSettings() = 0;
        virtual void sendBuildRequest(const std::string& text, const std::vector<std::string>& images) = 0;
    };

    PermissionCards(Window& window, core::Environment& environment);
    PermissionCards(const PermissionCards&) = delete;
    PermissionCards& operator=(const PermissionCards&) = delete;

    // The cards' rows: asking the system, its privacy and notification settings.
    void install(PageActions& actions);

    // Looks through the acting app's pages for what needs a permission of
    // the system and puts a card in the chat for each one not allowed yet.
    void scanAppForMacNeeds();
    void noteMacNeeded(platform::PermissionState answer, const std::string& kind);
    void noteMacBlocked(const std::string& kind);
    void macAskAnswered(bool allowed, const std::string& kind);
    // Asks again about every kind with an open card; the program became active.
    void recheckBlockedOnMac();
    void noteMacAllowed(platform::PermissionState answer, const std::string& kind);
    // The kinds whose card is open in the chat.
    const std::set<std::string>& blockedOnMac() const { return m_blockedOnMac; }

private:
    void askMacAbout(const std::string& kind, std::function<void(platform::PermissionState)> answer);
    // The card for a kind the system doesn't allow: "ask" or "off".
    void sendMacNeeded(const std::string& kind, const std::string& state);

    Window& m_window;
    core::Environment& m_environment;
    std::set<std::string> m_blockedOnMac;
    core::WeakPtrFactory<PermissionCards> m_weakFactory { this };
};

} // namespace mainwindow
