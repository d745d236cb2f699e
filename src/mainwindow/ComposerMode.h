#pragma once

#include "core/WeakPtr.h"
#include "mainwindow/ChatPageSink.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Environment;
}

namespace builder {
struct AgentKitStep;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace registry {
enum class ZelkAIMode;
}

namespace mainwindow {

class CreditsSetup;
class PageActions;

// The composer's engine and model as the page shows them, and the credits
// set-up that makes credits the engine: the kit installed, then the account
// session. Main thread only.
class ComposerMode {
public:
    // What the composer's state needs of the main window.
    class Window : public ChatPageSink {
    public:
        // Brings the window forward.
        virtual void showWindow() = 0;
        // Lays the account's Usage page over the chat.
        virtual void showUsagePage() = 0;
        // The maker's messages for the chat and the new-app view, to the page.
        virtual void pushMessages() = 0;
    };

    ComposerMode(Window& window, core::Environment& environment);
    ~ComposerMode();
    ComposerMode(const ComposerMode&) = delete;
    ComposerMode& operator=(const ComposerMode&) = delete;

    // The page's rows: credits, setMode and setModel.
    void install(PageActions& actions);

    // The engines the builder offers, the stored one put right first: when
    // it is not offered the first offered one is stored, by "auto".
    static std::vector<registry::ZelkAIMode> repairEngine();
    // The engines as the page names them.
    static nlohmann::json rawEngines(const std::vector<registry::ZelkAIMode>& engines);

    // The stored engine put right, a credits set-up started when it lacks
    // the kit or a session, and the composer's state sent as chat.mode.
    void pushModeState();
    nlohmann::json modeState();
    // The composer's engine as the person picked it.
    void setBuilderMode(const std::string& raw);
    // The account's Usage page over the main window, once a session was asked for.
    void openCreditsPage();
    // Installs the credits builder and opens a session, then makes credits the engine.
    void setUpCredits(const std::string& via);
    void setCreditsSetup(std::unique_ptr<CreditsSetup> setup);
    bool settingUpCredits() const { return m_settingUpCredits; }

private:
    // The attached credits set-up, made from its source on first use; null when none is attached.
    CreditsSetup* creditsSetup();
    void creditsSetupProgress(const builder::AgentKitStep& step, const std::string& via);
    void creditsSessionReady(bool session, const std::string& via);

    Window& m_window;
    core::Environment& m_environment;
    std::unique_ptr<CreditsSetup> m_creditsSetup;
    bool m_settingUpCredits = false;
    // The causes ("kit", "session") whose automatic set-up ran in this launch.
    std::set<std::string> m_autoCreditsTried;
    core::WeakPtrFactory<ComposerMode> m_weakFactory { this };
};

} // namespace mainwindow
