#pragma once

#include "core/WeakPtr.h"
#include "mainwindow/OrvanePage.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace connections {
struct Known;
}

namespace core {
class Environment;
class UserDefaults;
} // namespace core

namespace platform {
class MainWindow;
class MailAccounts;
}

namespace mainwindow {

struct SettingsInputs;

// The program-wide Settings page: what the person's apps use and can use,
// updates, appearance and usage sharing. The page gets its whole state
// through `render` and speaks through its "settings" handler. Main thread only.
class OrvaneSettings final : public OrvanePage {
public:
    static constexpr double kInitialTop = 52;
    static constexpr const char* kUsageSharingKey = "UsageSharing";
    static constexpr const char* kMailAccountsKey = "MailAccounts";
    static constexpr const char* kMailDeniedKey = "MailAccountsDenied";
    // The account of the Anthropic key in its keyring service.
    static constexpr const char* kAnthropicKeyAccount = "default";

    explicit OrvaneSettings(core::Environment& environment);
    ~OrvaneSettings() override;
    OrvaneSettings(const OrvaneSettings&) = delete;
    OrvaneSettings& operator=(const OrvaneSettings&) = delete;

    // The one page, made on first use and kept.
    static OrvaneSettings& shared();

    // The page's icons: the tiles' drawings.
    static const std::vector<std::string>& settingsIconNames();
    // The page filled from its template; `dark` starts it in the dark look.
    static std::string settingsPageHTML(bool dark);
    // What the page is drawn from, read afresh from the program's state.
    static SettingsInputs gatherSettingsInputs(core::Environment& environment);

    // The page's view; its page is loaded when the view is first asked for.
    platform::WebView& webView() override;
    bool loaded() const override { return m_loaded; }
    double top() const override { return m_top; }
    void setTop(double top) override { m_top = top; }
    void applyTopInset() override;
    // renderSettingsPage: builds the state and hands it to the page.
    void render() override;

    // One message of the page's "settings" handler: a dictionary with a
    // string "action"; anything else is dropped without an answer.
    void handleSettingsMessage(const nlohmann::json& body);

    // The sheet that stores, replaces or (saved empty) removes the Anthropic
    // key; nothing without the page's window.
    void askAnthropicKey();

    // The disconnect sheet's sentence: who stops using it, and that its key goes.
    static std::string disconnectText(const std::vector<std::string>& users, const std::string& displayName);

    // One reading of the mail accounts: the names, or none with the refusal's number when there was one.
    struct MailReading {
        std::optional<std::vector<std::string>> accounts;
        std::optional<long long> errorNumber;
    };
    static constexpr long long kMailRefused = -1743;
    // Where the Mail row reads the person's accounts; with none, or one this
    // computer lacks, the row isn't shown. Set once at launch (and by tests).
    static void setMailAccounts(std::shared_ptr<platform::MailAccounts> accounts);
    static std::shared_ptr<platform::MailAccounts> mailAccounts();
    // The names, or none when the accounts can't be read; this desktop never refuses. Blocks.
    static MailReading readMailAccounts(platform::MailAccounts& accounts);
    // Names replace the stored list and clear the refusal; a refusal only sets it; anything else stores nothing.
    static void storeMailAccounts(core::UserDefaults& defaults, const MailReading& reading);

private:
    void observeNotifications();

    // The page's actions (OrvaneSettingsActions.cpp).
    using Action = void (OrvaneSettings::*)(const nlohmann::json& body);
    static const std::map<std::string, Action, std::less<>>& settingsActions();
    void disconnect(const nlohmann::json& body);
    void connect(const nlohmann::json& body);
    void connectAddress(const nlohmann::json& body);
    // Connects the service, or says the typed text is no MCP server's
    // address when there is none; a connected typed address empties the field.
    enum class ClearAddress { No, Yes };
    void connectKnown(const connections::Known* known, ClearAddress clear);
    void withoutAsking(const nlohmann::json& body);
    void forAll(const nlohmann::json& body);
    void mac(const nlohmann::json& body);
    void mail(const nlohmann::json& body);
    void updates(const nlohmann::json& body);
    void checkNow(const nlohmann::json& body);
    void usage(const nlohmann::json& body);
    void mode(const nlohmann::json& body);
    void apiKey(const nlohmann::json& body);
    void loadedAction(const nlohmann::json& body);
    // The system permission of a kind turned on or off from its row.
    void setSystemPermission(const std::string& kind, bool on);
    void checkMailAccounts(std::function<void()> done);
    // Draws the page 0.6 s from now, while it exists.
    void renderSoon();
    // The main window, while the page lies in it.
    platform::MainWindow* pageWindow() const;

    core::Environment& m_environment;
    bool m_pageRequested = false;
    bool m_loaded = false;
    double m_top = kInitialTop;
    std::unique_ptr<platform::WebView> m_webView;
    core::WeakPtrFactory<OrvaneSettings> m_weakFactory { this };
};

} // namespace mainwindow
