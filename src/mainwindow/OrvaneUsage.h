#pragma once

#include "core/EventLoop.h"
#include "core/WeakPtr.h"
#include "mainwindow/OrvanePage.h"
#include "online/OrvaneCredits.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace platform {
class DesktopApps;
}

namespace mainwindow {

// The Usage page laid over the main window's chat: this month's credits,
// where they went, the pace, the plan or the plans on offer and a top-up.
// It reads the account's credits when a session is stored and never makes
// one; its buttons open the payment provider's pages in the browser. The
// page gets its state through `render` and speaks through its "usage"
// handler. Main thread only.
class OrvaneUsage final : public OrvanePage {
public:
    static constexpr double kInitialTop = 52;
    // Renders ask the backend at most this often.
    static constexpr auto kAskGap = std::chrono::seconds(30);

    explicit OrvaneUsage(core::Environment& environment);
    ~OrvaneUsage() override;
    OrvaneUsage(const OrvaneUsage&) = delete;
    OrvaneUsage& operator=(const OrvaneUsage&) = delete;

    // sharedUsagePage: the one page, made on first use and kept.
    static OrvaneUsage& shared();
    // The page filled from its template; `dark` starts it in the dark look.
    static std::string usagePageHTML(bool dark);

    // The page's view; its page is loaded when the view is first asked for.
    platform::WebView& webView() override;
    bool loaded() const override { return m_loaded; }
    double top() const override { return m_top; }
    void setTop(double top) override { m_top = top; }
    void applyTopInset() override;
    // renderUsagePage: draws the stored figures and asks for fresh ones when due.
    void render() override;

    // One message of the page's "usage" handler.
    void handleUsageMessage(const nlohmann::json& body);
    // The program became active: while the page is on screen it asks at once,
    // so that a plan or top-up paid in the browser shows on returning.
    void refreshOnActivate();
    // The same, when the page exists and lies over the main window.
    static void programDidBecomeActive();
    // Where payment pages open (the desktop's by default).
    void setLinkOpener(platform::DesktopApps& opener) { m_opener = &opener; }

    const std::optional<online::OrvaneCredits::Credits>& credits() const { return m_credits; }

    // What the page draws, from its parts. `spend` is the per-source list as
    // usageSpendRows makes it; `typical` the remote flags' costs.
    struct Typical {
        double app = 7;
        double change = 2;
        double aiUse = 0.1;
    };
    static nlohmann::json usageState(const std::optional<online::OrvaneCredits::Credits>& credits, bool unreachable,
        nlohmann::json spend, const Typical& typical, core::WallTime now);
    // The typical costs from the remote flags; a flag counts only as a number above 0.
    static Typical typicalCosts();
    // The top-up offer as the page shows it; null without a price above 0
    // or with figures past a 64-bit integer.
    static nlohmann::json topUpState(const online::OrvaneCredits::Plan& plan);
    // One row per source, named after the app whose usage key it carries
    // ("Building your apps", "Other"), sorted by credits, largest first.
    static nlohmann::json usageSpendRows(const std::map<std::string, double>& bySource);

private:
    enum class Ask { WhenDue, Never };
    void renderUsagePage(Ask ask);
    void creditsArrived(std::optional<online::OrvaneCredits::Credits> credits);
    void openCheckout(const online::OrvaneCredits::Plan& plan);
    void openLink(const std::string& link);

    core::Environment& m_environment;
    std::unique_ptr<platform::WebView> m_webView;
    platform::DesktopApps* m_opener = nullptr;
    bool m_pageRequested = false;
    bool m_loaded = false;
    double m_top = kInitialTop;
    std::optional<online::OrvaneCredits::Credits> m_credits;
    // When the page last asked; none counts as long ago.
    std::optional<core::TimePoint> m_asked;
    bool m_unreachable = false;
    std::vector<std::uint64_t> m_observers;
    core::WeakPtrFactory<OrvaneUsage> m_weakFactory { this };
};

} // namespace mainwindow
