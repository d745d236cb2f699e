#include "builder/PageShot.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/ParseJson.h"
#include "host/OfflineRule.h"
#include "platform/Platform.h"
#include "platform/WebView.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

namespace builder {

namespace {

using namespace std::chrono_literals;

constexpr auto kSnapshotDelay = 300ms;
std::chrono::milliseconds g_timeLimit = 10s;
constexpr const char* kMeasureScript = "[document.body.offsetWidth, document.body.offsetHeight]";

struct LivePageShots {
    explicit LivePageShots(core::Environment&) { }
    std::vector<std::unique_ptr<PageShot>> shots;
};

LivePageShots& liveShots()
{
    return core::env().shared<LivePageShots>();
}

} // namespace

PageShot::PageShot(double width, double height, Sizing sizing, Done done)
    : m_offscreen(core::env().platform().webViews().createOffscreenView(width, height))
    , m_width(width)
    , m_height(height)
    , m_sizing(sizing)
    , m_done(std::move(done))
    , m_limit(core::env().loop())
    , m_delay(core::env().loop())
{
    auto& view = m_offscreen->view();
    // Only the program's own loads; the page goes nowhere and opens nothing.
    view.decideNavigation = [](const platform::Navigation& navigation) { return navigation.kind == platform::NavigationKind::ProgramLoad; };
    auto weak = m_weakFactory.makeWeakPtr();
    view.onLoadFinished = [weak] {
        if (auto* self = weak.get())
            self->pageFinished();
    };
    view.onLoadFailed = [weak](const std::string&, platform::WebView::LoadFailure) {
        if (auto* self = weak.get())
            self->finish(std::nullopt);
    };
    view.onWebProcessTerminated = [weak] {
        if (auto* self = weak.get())
            self->finish(std::nullopt);
    };
}

PageShot::~PageShot()
{
    auto& view = m_offscreen->view();
    view.onLoadFinished = nullptr;
    view.onLoadFailed = nullptr;
    view.onWebProcessTerminated = nullptr;
    view.decideNavigation = nullptr;
}

void PageShot::startPlan(const std::string& html, Done done)
{
    std::unique_ptr<PageShot> shot(new PageShot(kPlanWidth, kPlanHeight, Sizing::Fixed, std::move(done)));
    launch(std::move(shot), [html](platform::WebView& view) { view.loadHTMLString(html); });
}

void PageShot::startDraft(const std::filesystem::path& folder, const std::filesystem::path& page, const std::string& styleScript,
    Done done)
{
    std::unique_ptr<PageShot> shot(new PageShot(kDraftWidth, kDraftHeight, Sizing::ToBody, std::move(done)));
    shot->m_offscreen->view().addUserScript({ styleScript, platform::InjectionFrames::MainFrameOnly });
    launch(std::move(shot), [folder, page](platform::WebView& view) { view.loadAppPage(folder, page.string()); });
}

size_t PageShot::liveCount()
{
    return liveShots().shots.size();
}

void PageShot::setTimeLimit(std::chrono::milliseconds limit)
{
    g_timeLimit = limit;
}

void PageShot::launch(std::unique_ptr<PageShot> shot, std::function<void(platform::WebView&)> load)
{
    auto weak = shot->m_weakFactory.makeWeakPtr();
    shot->m_limit.startSingleShot(g_timeLimit, [weak] {
        if (auto* self = weak.get())
            self->finish(std::nullopt);
    });
    liveShots().shots.push_back(std::move(shot));
    // The page loads once the offline rule is in place; without a rule (it did
    // not compile) it loads as app pages then do.
    auto loadOffline = [weak, load = std::move(load)] {
        auto* self = weak.get();
        if (!self || self->m_finished)
            return;
        auto& view = self->m_offscreen->view();
        if (const auto& rule = host::OfflineRule::shared().list())
            view.addContentRuleList(rule);
        load(view);
    };
    auto& offline = host::OfflineRule::shared();
    if (offline.isSettled())
        loadOffline();
    else
        offline.request(std::move(loadOffline));
}

std::pair<double, double> PageShot::draftSize(const std::optional<std::string>& measuredJSON)
{
    if (measuredJSON) {
        auto value = core::parseJson(*measuredJSON);
        if (value.has_value() && value.value().is_array() && value.value().size() == 2 && value.value()[0].is_number()
            && value.value()[1].is_number())
            return { std::clamp(value.value()[0].get<double>(), 320.0, 1600.0), std::clamp(value.value()[1].get<double>(), 240.0, 1000.0) };
    }
    return { kDraftWidth, kDraftHeight };
}

void PageShot::pageFinished()
{
    if (m_finished)
        return;
    if (m_sizing == Sizing::Fixed) {
        snapshotAfterLoad();
        return;
    }
    auto weak = m_weakFactory.makeWeakPtr();
    m_offscreen->view().evaluateScript(kMeasureScript, [weak](core::Result<std::string> result) {
        if (auto* self = weak.get())
            self->sizeDraftView(result.has_value() ? std::optional<std::string>(result.value()) : std::nullopt);
    });
}

void PageShot::sizeDraftView(const std::optional<std::string>& measuredJSON)
{
    if (m_finished)
        return;
    std::tie(m_width, m_height) = draftSize(measuredJSON);
    m_offscreen->resize(m_width, m_height);
    snapshotAfterLoad();
}

void PageShot::snapshotAfterLoad()
{
    m_delay.startSingleShot(kSnapshotDelay, [this] { snapshotView(); });
}

void PageShot::snapshotView()
{
    if (m_finished)
        return;
    auto weak = m_weakFactory.makeWeakPtr();
    m_offscreen->view().snapshot([weak](core::Result<std::string> png) {
        if (auto* self = weak.get())
            self->finish(png.has_value() && !png.value().empty() ? std::optional<std::string>(png.value()) : std::nullopt);
    });
}

void PageShot::finish(std::optional<std::string> png)
{
    if (m_finished)
        return;
    m_finished = true;
    m_limit.invalidate();
    m_delay.invalidate();
    // Off the list now, gone once the view's callbacks have returned.
    auto& shots = liveShots().shots;
    auto it = std::find_if(shots.begin(), shots.end(), [this](const auto& shot) { return shot.get() == this; });
    if (it != shots.end()) {
        std::shared_ptr<PageShot> leaving(std::move(*it));
        shots.erase(it);
        core::env().loop().post([leaving] { });
    }
    auto done = std::move(m_done);
    if (done)
        done(std::move(png), m_width, m_height);
}

} // namespace builder
