#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace core {
class Environment;
}

namespace platform {
class ScriptReply;
}

namespace host {

class HTMLExperienceWindowController;
class ZelkWebView;

// What the app window controllers get from the subsystems above and beside
// them, attached at start-up. One set per environment; every slot may stay
// empty, and the controller then does what its comment says.
struct HostServices {
    explicit HostServices(core::Environment&) { }
    static HostServices& shared();

    // Receives every page message that passed the sender check (the bridge's
    // dispatch). Empty: every call answers "unknown action: " and its name.
    using BridgeEntry = std::function<void(HTMLExperienceWindowController& controller, ZelkWebView& sender,
        const nlohmann::json& body, std::unique_ptr<platform::ScriptReply> reply)>;
    BridgeEntry bridgeEntry;

    // The access rule of the per-app settings. Empty: no app has any access.
    std::function<bool(const HTMLExperienceWindowController& controller, const std::string& kind)> hasAccess;
    // Brings the app's web views in line with its Internet access (adds or
    // removes the compiled offline rule) before its pages load. Empty: the
    // rule is added to every app, since no app has Internet access.
    std::function<void(HTMLExperienceWindowController& controller)> applyOfflineRule;
    // Whether the app's pages may load now: it has Internet access, or the
    // offline rule is in place. Empty: only when the rule compiled.
    std::function<bool(const HTMLExperienceWindowController& controller)> mayLoadPages;

    // The design-token style sheet of an app. Empty: no tokens are pushed.
    std::function<std::string(const HTMLExperienceWindowController& controller)> designTokensCSS;
    // Style sheets that fallback pages get inline (design system, kit) and the
    // default preview page. Empty: empty texts.
    std::function<std::string()> designSystemCSS;
    std::function<std::string()> kitCSS;
    std::function<std::string()> defaultPreviewPage;
    // The name of the app in front of all others. Empty: none known.
    std::function<std::optional<std::string>()> frontmostAppName;

    // Whether the catalog knows the example an app was made from. Empty: it knows none.
    std::function<bool(const std::string& exampleId)> isKnownExample;
    // Starts the app's background runner afresh as its pages reload. Empty: no runner.
    std::function<void(HTMLExperienceWindowController& controller)> restartBackgroundRunner;
    // Registers the app's keyboard triggers again from its manifest and
    // settings as its pages reload. Empty: no triggers.
    std::function<void(HTMLExperienceWindowController& controller)> registerShortcuts;

    // What an app that stops or goes off ends elsewhere. Each empty slot: that
    // thing does not run.
    // Stops the app's keyboard triggers.
    std::function<void(HTMLExperienceWindowController& controller)> removeShortcuts;
    // Stops and forgets the app's background page.
    std::function<void(HTMLExperienceWindowController& controller)> stopBackgroundRunner;
    // Closes and forgets the app's extra surfaces.
    std::function<void(HTMLExperienceWindowController& controller)> closeAppSurfaces;
    // Releases the sleep inhibitor the app's background page holds.
    std::function<void(HTMLExperienceWindowController& controller)> releaseKeepAwake;
    // Stops the conversation recording when the app runs it.
    std::function<void(HTMLExperienceWindowController& controller, const std::string& reason)> stopConversationRecording;
    // Shows the app's tray item while it runs and removes it once it is torn
    // down or off.
    std::function<void(HTMLExperienceWindowController& controller)> syncMenuBarItem;
    // Brings the folder and clipboard watcher in line with the apps that are
    // on and their access.
    std::function<void()> updateFileWatcher;
    // What a started app starts elsewhere: the document store's daily backup
    // and the builder's test server. Empty: nothing.
    std::function<void()> scheduleStoreBackup;
    std::function<void(HTMLExperienceWindowController& controller)> startTestServer;
};

} // namespace host
