#pragma once

#include "core/Timer.h"
#include "core/WeakPtr.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class OffscreenWebView;
class WebView;
}

namespace builder {

// One page drawn off screen into a PNG, in a view the person never sees. The
// page is agent-written: its own scripts never run and the offline rule keeps
// it off the network. The picture is taken 0.3 s after the page has loaded
// (and, for a draft, been sized to its body); a page that fails, or has not
// given a picture within 10 s, gives none. Live shots stay in one list of
// the environment until their `done` has run. Main thread only.
class PageShot {
public:
    static constexpr double kPlanWidth = 1080;
    static constexpr double kPlanHeight = 1350;
    static constexpr double kDraftWidth = 1280;
    static constexpr double kDraftHeight = 800;

    // The picture (none when it could not be made) and its size in points.
    using Done = std::function<void(std::optional<std::string> png, double width, double height)>;

    // A plan picture: the page as text, at 1080 × 1350, with no base address.
    static void startPlan(const std::string& html, Done done);
    // A draft picture: `page` of `folder` through the folder's confined
    // address, with `styleScript` run before the page's content, sized to
    // the page's body clamped to 320–1600 × 240–1000 (1280 × 800 when the body
    // cannot be measured).
    static void startDraft(const std::filesystem::path& folder, const std::filesystem::path& page, const std::string& styleScript,
        Done done);

    // The shots that have not yet called `done`.
    static size_t liveCount();
    // How long a shot has to give its picture (10 seconds); tests of real
    // pages on a busy machine give their shots longer.
    static void setTimeLimit(std::chrono::milliseconds limit);

    // The size a draft is drawn at for the body's measured size: the JSON of
    // the script's result, or nothing when the script failed.
    static std::pair<double, double> draftSize(const std::optional<std::string>& measuredJSON);

    ~PageShot();
    PageShot(const PageShot&) = delete;
    PageShot& operator=(const PageShot&) = delete;

private:
    enum class Sizing { Fixed, ToBody };
    PageShot(double width, double height, Sizing sizing, Done done);
    static void launch(std::unique_ptr<PageShot> shot, std::function<void(platform::WebView&)> load);

    void pageFinished();
    void sizeDraftView(const std::optional<std::string>& measuredJSON);
    void snapshotAfterLoad();
    void snapshotView();
    void finish(std::optional<std::string> png);

    std::unique_ptr<platform::OffscreenWebView> m_offscreen;
    double m_width;
    double m_height;
    Sizing m_sizing;
    Done m_done;
    bool m_finished = false;
    core::Timer m_limit;
    core::Timer m_delay;
    core::WeakPtrFactory<PageShot> m_weakFactory { this };
};

} // namespace builder
