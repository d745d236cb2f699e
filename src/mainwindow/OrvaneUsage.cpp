#include "core/Template.h"
#include "mainwindow/OrvaneUsage.h"

#include "core/Environment.h"
#include "core/Identity.h"
#include "core/NotificationCenter.h"
#include "core/Resources.h"
#include "host/AppControllers.h"
#include "host/AppNames.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/AppearancePreference.h"
#include "mainwindow/ChatPage.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "online/OrvaneAccount.h"
#include "online/OrvanePace.h"
#include "online/RemoteFlags.h"
#include "platform/DesktopApps.h"
#include "platform/Platform.h"
#include "platform/WebView.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mainwindow {

namespace {

using nlohmann::json;
using online::OrvaneCredits;

constexpr const char* kHandlerName = "usage";
constexpr double kLeastTopUp = 10;

std::optional<std::string> stringField(const json& body, const char* name)
{
    auto found = body.find(name);
    if (found == body.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// A whole number of a figure, when it fits a signed 64-bit integer.
std::optional<std::int64_t> wholePart(double value)
{
    // 2^63 is the first double past the range.
    constexpr double kLimit = 9223372036854775808.0;
    double whole = std::floor(value);
    if (!std::isfinite(whole) || whole >= kLimit || whole < -kLimit)
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

json dateText(const std::optional<core::WallTime>& date)
{
    return date ? json(online::longDateText(*date)) : json(nullptr);
}

json paceState(const OrvaneCredits::Credits& credits, core::WallTime now)
{
    auto pace = online::computePace(credits, now);
    json suggest = nullptr;
    if (pace.suggest)
        suggest = { { "credits", pace.suggest->credits }, { "price", pace.suggest->price } };
    return {
        { "perDay", pace.perDay },
        { "runsOut", dateText(pace.runsOut) },
        { "until", online::longDateText(pace.until) },
        { "short", pace.isShort },
        { "enough", pace.enough },
        { "suggest", suggest },
        { "renews", credits.subscription && credits.subscription->renews.has_value() },
    };
}

json subscriptionState(const OrvaneCredits::Subscription& subscription)
{
    return {
        { "credits", subscription.credits ? json(*subscription.credits) : json(nullptr) },
        { "status", subscription.status },
        { "manage", subscription.manage.has_value() },
        { "renews", dateText(subscription.renews) },
    };
}

// The name of a source of spending: the app whose usage key it carries. Apps
// are given keys on the way, up to the one that matches.
std::string spendName(const std::string& source)
{
    if (source == "build")
        return "Building your apps";
    if (!source.starts_with("app:"))
        return "Other";
    for (auto* controller : host::AppControllers::shared().allAppControllers()) {
        auto key = host::ExperienceSettings(controller->appId()).appUsageKey();
        if (key && "app:" + *key == source)
            return host::AppNames(controller->appId(), controller->folder()).appName() + "\u2019s AI";
    }
    return "Other";
}

} // namespace

OrvaneUsage::OrvaneUsage(core::Environment& environment)
    : m_environment(environment)
    , m_opener(&environment.platform().desktopApps())
{
    auto weak = m_weakFactory.makeWeakPtr();
    m_webView = environment.platform().webViews().createWebView();
    auto& view = *m_webView;
    view.setDrawsBackground(false);
    listenToPage(view, kHandlerName, [weak](const json& body) {
        if (auto* self = weak.get())
            self->handleUsageMessage(body);
    });
    view.decideNavigation = [](const platform::Navigation& navigation) { return navigation.kind == platform::NavigationKind::ProgramLoad; };

    // A page filled in one look follows the next.
    m_observers.push_back(environment.notifications().addObserver(core::Identity::shared().notificationName(core::kAppearanceDidChange),
        nullptr, core::Delivery::MainQueue, [weak](const core::Notification&) {
            auto* self = weak.get();
            if (self && self->m_loaded)
                self->m_webView->evaluateScript(std::string("document.documentElement.classList.toggle('dark', ")
                        + (prefersDarkAppearance() ? "true" : "false") + ")",
                    nullptr);
        }));
}

OrvaneUsage::~OrvaneUsage()
{
    for (auto token : m_observers)
        m_environment.notifications().removeObserver(token);
    m_webView->removeScriptMessageHandler(kHandlerName);
    m_webView->decideNavigation = nullptr;
}

OrvaneUsage& OrvaneUsage::shared()
{
    return core::env().shared<OrvaneUsage>();
}

platform::WebView& OrvaneUsage::webView()
{
    // A view that never loaded a page has no web process; the page is filled
    // in the look of the moment it is first asked for.
    if (!m_pageRequested) {
        m_pageRequested = true;
        m_webView->loadHTMLString(usagePageHTML(prefersDarkAppearance()));
    }
    return *m_webView;
}

std::string OrvaneUsage::usagePageHTML(bool dark)
{
    std::string page(core::resource("pages/usage.html").value_or(""));
    core::replaceAll(page, "/*USAGE-STYLE*/", core::resource("pages/usage.css").value_or(""));
    core::replaceAll(page, "/*USAGE-SCRIPT*/", core::resource("pages/usage.js").value_or(""));
    page = fillPageTemplate(page, dark, {});
    // The shared layout goes in last, so that nothing in it is taken for a placeholder.
    core::replaceAll(page, "/*PAGE*/", core::resource("pages/settings-layout.css").value_or(""));
    return page;
}

void OrvaneUsage::applyTopInset()
{
    if (!m_loaded)
        return;
    auto pixels = static_cast<long long>(std::trunc(m_top));
    m_webView->evaluateScript("document.documentElement.style.setProperty('--top', '" + std::to_string(pixels) + "px')", nullptr);
}

void OrvaneUsage::render()
{
    renderUsagePage(Ask::WhenDue);
}

void OrvaneUsage::renderUsagePage(Ask ask)
{
    if (!m_loaded)
        return;
    auto spend = m_credits ? usageSpendRows(m_credits->bySource) : json::array();
    auto state = usageState(m_credits, m_unreachable, std::move(spend), typicalCosts(), m_environment.loop().wallNow());
    if (auto text = pageJSON(json::array({ std::move(state) })))
        m_webView->evaluateScript("render(" + *text + "[0])", nullptr);

    // The render that follows a reply never asks: an unreachable backend
    // would otherwise be asked again and again without a pause.
    if (ask == Ask::Never)
        return;
    auto now = m_environment.loop().now();
    if (m_asked && now - *m_asked <= kAskGap)
        return;
    auto& account = online::OrvaneAccount::shared();
    if (!account.loadSession())
        return;
    m_asked = now;
    account.requestSession(false, [weak = m_weakFactory.makeWeakPtr()](std::optional<std::string> token) {
        if (!weak)
            return;
        OrvaneCredits::shared().fetchCredits(token, [weak](std::optional<OrvaneCredits::Credits> credits) {
            if (auto* self = weak.get())
                self->creditsArrived(std::move(credits));
        });
    });
}

void OrvaneUsage::creditsArrived(std::optional<OrvaneCredits::Credits> credits)
{
    m_unreachable = !credits;
    if (!credits) {
        // The next showing or activation asks at once.
        m_asked.reset();
    } else {
        if (credits->balance > 0)
            OrvaneCredits::shared().setCreditsRanOut(false);
        m_credits = std::move(credits);
    }
    renderUsagePage(Ask::Never);
}

void OrvaneUsage::refreshOnActivate()
{
    auto* window = PersonalizeWindowController::existing();
    if (!window || window->openPage() != this)
        return;
    m_asked.reset();
    render();
}

void OrvaneUsage::programDidBecomeActive()
{
    auto* window = PersonalizeWindowController::existing();
    if (!window)
        return;
    if (auto* page = dynamic_cast<OrvaneUsage*>(window->openPage()))
        page->refreshOnActivate();
}

void OrvaneUsage::handleUsageMessage(const json& body)
{
    if (!body.is_object())
        return;
    auto action = stringField(body, "action");
    if (!action)
        return;
    if (*action == "loaded") {
        m_loaded = true;
        applyTopInset();
        render();
    } else if (*action == "subscribe") {
        auto id = stringField(body, "id");
        if (!id || !m_credits)
            return;
        auto plan = std::find_if(m_credits->plans.begin(), m_credits->plans.end(), [&](const auto& plan) { return plan.id == *id; });
        if (plan != m_credits->plans.end())
            openCheckout(*plan);
    } else if (*action == "topUp") {
        if (m_credits && m_credits->topUp)
            openCheckout(*m_credits->topUp);
    } else if (*action == "manage") {
        if (m_credits && m_credits->subscription && m_credits->subscription->manage)
            openLink(*m_credits->subscription->manage);
    }
}

void OrvaneUsage::openCheckout(const OrvaneCredits::Plan& plan)
{
    auto session = online::OrvaneAccount::shared().loadSession();
    if (!session)
        return;
    if (auto address = OrvaneCredits::checkoutURL(plan.url, session->user))
        openLink(*address);
}

void OrvaneUsage::openLink(const std::string& link)
{
    m_opener->openLink(link);
}

json OrvaneUsage::usageState(const std::optional<OrvaneCredits::Credits>& credits, bool unreachable, json spend, const Typical& typical,
    core::WallTime now)
{
    json state = json::object();
    json typicalObject = { { "app", typical.app }, { "change", typical.change }, { "aiUse", typical.aiUse } };
    if (!credits) {
        state["credits"] = { { "loading", true } };
        state["unreachable"] = unreachable;
        state["spend"] = json::array();
        state["pace"] = nullptr;
        state["plans"] = json::array();
        state["topUp"] = nullptr;
        state["typical"] = std::move(typicalObject);
        state["subscription"] = nullptr;
        return state;
    }
    json plans = json::array();
    for (const auto& plan : credits->plans)
        plans.push_back({ { "id", plan.id }, { "credits", plan.credits }, { "price", plan.price } });
    state["credits"] = { { "balance", credits->balance }, { "spent", credits->spentThisMonth } };
    state["unreachable"] = false;
    state["spend"] = std::move(spend);
    state["pace"] = paceState(*credits, now);
    state["plans"] = std::move(plans);
    state["topUp"] = credits->topUp ? topUpState(*credits->topUp) : json(nullptr);
    state["typical"] = std::move(typicalObject);
    state["subscription"] = credits->subscription ? subscriptionState(*credits->subscription) : json(nullptr);
    return state;
}

OrvaneUsage::Typical OrvaneUsage::typicalCosts()
{
    auto& flags = online::RemoteFlags::shared();
    // A cost of 0 or less would make every count endless.
    auto cost = [&flags](const char* name, double fallback) {
        auto value = flags.remoteFlag(name);
        if (!value || !value->is_number())
            return fallback;
        auto number = value->get<double>();
        return number > 0 ? number : fallback;
    };
    Typical defaults;
    return { cost("credits_per_app", defaults.app), cost("credits_per_change", defaults.change), cost("credits_per_ai_use", defaults.aiUse) };
}

json OrvaneUsage::topUpState(const OrvaneCredits::Plan& plan)
{
    if (!(plan.price > 0))
        return nullptr;
    double perDollar = static_cast<double>(plan.credits) / plan.price;
    double least = plan.minimum.value_or(kLeastTopUp);
    auto leastGives = wholePart(least * perDollar);
    auto per10 = wholePart(perDollar * 10);
    if (!leastGives || !per10)
        return nullptr;
    return { { "least", least }, { "leastGives", *leastGives }, { "per10", *per10 } };
}

json OrvaneUsage::usageSpendRows(const std::map<std::string, double>& bySource)
{
    std::vector<std::pair<std::string, double>> rows;
    for (const auto& [source, spent] : bySource)
        rows.emplace_back(spendName(source), spent);
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    json list = json::array();
    for (const auto& [name, spent] : rows)
        list.push_back({ { "name", name }, { "credits", spent } });
    return list;
}

void showUsagePage(PersonalizeWindowController& window)
{
    placePageOverMainWindow(OrvaneUsage::shared(), window);
}

} // namespace mainwindow
