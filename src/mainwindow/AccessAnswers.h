#pragma once

#include "core/WeakPtr.h"
#include "mainwindow/ChatPageSink.h"
#include "mainwindow/ChatTranscript.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace mainwindow {

class PageActions;
class PageArguments;
class PermissionCards;

// The person's answers about access: the access card and the plan's "Build
// it", the Settings tab's access switches, and the follow-up that asks for
// folders and the system's permissions one at a time before the answer goes
// to the builder. Main thread only.
class AccessAnswers {
public:
    // What the access answers need of the main window.
    class Window : public ChatPageSink {
    public:
        virtual void appendChatEntry(ChatEntry entry) = 0;
        virtual std::optional<std::string> headCommit() const = 0;
        virtual void pushAppSettings() = 0;
        virtual void sendBuildRequest(const std::string& text, const std::vector<std::string>& images) = 0;
        // Where the answer to the access question goes when a scripted build
        // waits for it; empty otherwise.
        virtual std::function<void(bool)> takeExampleBuild() = 0;
    };

    AccessAnswers(Window& window, PermissionCards& cards, core::Environment& environment);
    AccessAnswers(const AccessAnswers&) = delete;
    AccessAnswers& operator=(const AccessAnswers&) = delete;

    // The rows of the access card and of the Settings tab's access switches.
    void install(PageActions& actions);

    // The page's answer to an access question or a plan's "Build it".
    void answerAccess(const PageArguments& arguments);
    // The Settings tab's switch of an access kind.
    void setAccessFromPage(const std::string& kind, bool on);

private:
    struct FollowUp;
    void askNotificationsFromPage();
    void askFoldersInTurn(std::shared_ptr<FollowUp> followUp);
    void folderPicked(std::shared_ptr<FollowUp> followUp, const std::optional<std::filesystem::path>& folder);
    void askMacInTurn(std::shared_ptr<FollowUp> followUp);
    void permissionAnswered(bool allowed, const std::string& kind);
    void notificationsAnswered(bool allowed);

    Window& m_window;
    PermissionCards& m_cards;
    core::Environment& m_environment;
    // The folders the follow-up allowed, said with the answer.
    std::string m_answerNote;
    core::WeakPtrFactory<AccessAnswers> m_weakFactory { this };
};

} // namespace mainwindow
