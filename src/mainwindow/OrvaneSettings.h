#pragma once

#include "core/WeakPtr.h"
#include "mainwindow/OrvanePage.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace mainwindow {

struct SettingsInputs;

// The program-wide Settings page: what the person's apps use and can use,
// updates, appearance and usage sharing. The page gets its whole state
// through `render` and speaks through its "settings" handler. Main thread only.
class OrvaneSettings final : public OrvanePage {
public:
    static constexpr double kInitialTop = 52;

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

    platform::WebView& webView() override { return *m_webView; }
    bool loaded() const override { return m_loaded; }
    double top() const override { return m_top; }
    void setTop(double top) override { m_top = top; }
    void applyTopInset() override;
    // renderSettingsPage: builds the state and hands it to the page.
    void render() override;

    // One message of the page's "settings" handler.
    void handleSettingsMessage(const nlohmann::json& body);

private:
    void observeNotifications();

    core::Environment& m_environment;
    bool m_loaded = false;
    double m_top = kInitialTop;
    std::unique_ptr<platform::WebView> m_webView;
    core::WeakPtrFactory<OrvaneSettings> m_weakFactory { this };
};

} // namespace mainwindow
