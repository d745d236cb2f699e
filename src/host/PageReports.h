#pragma once

#include "core/Result.h"
#include "host/PreviewState.h"
#include "platform/Window.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace host {

// The state reports that answer the builder's test tools: the page's design
// findings, the JSON summary, the pictures around it, and where the work
// overlay goes over the page. Pure functions.

// The scripts run in a page as async function bodies (embedded resources).
const std::string& designProbeScript();
const std::string& blankIconScript();
const std::string& surfaceFinderScript();

// Whether an entry {el, d} of the design probe's "svgs" is drawn by the page
// rather than taken from the icon set whose path data is `iconPaths`.
bool isPageDrawnSVG(const nlohmann::json& svg, const std::set<std::string>& iconPaths);

// The design probe's answer as warnings, with one for the page-drawn SVGs
// (their labels sorted, at most three named); none when the script failed or
// did not answer an object: then the probe ends there.
std::optional<std::vector<std::string>> readDesignProbe(const core::Result<std::string>& resultJSON,
    const std::set<std::string>& iconPaths);

// The file an address of a page shows; none for addresses that are no files.
using AddressFile = std::function<std::optional<std::filesystem::path>(const std::string& url)>;
// The blank-icon script's answer as warnings: icons still pointing at a file,
// and pictures whose file is missing, named relative to the folder of the
// page at `pageURL` when they lie below it.
std::vector<std::string> blankIconWarnings(const core::Result<std::string>& resultJSON, const std::string& pageURL,
    const AddressFile& fileOf);

// A frame of the screen (y up) in the visible area as the builder reads it:
// {x, y, width, height} in whole points, y down from the area's top.
nlohmann::json frameInVisibleArea(const platform::Rect& frame, const platform::Rect& visibleArea);
const char* previewSideName(PreviewSide side);
// {width, height} of the visible area, "window" and "preview" with
// "previewSide" when shown; an empty object without a screen.
nlohmann::json screenGeometry(const std::optional<platform::Rect>& visibleArea, const std::optional<platform::Rect>& window,
    const std::optional<platform::Rect>& preview, PreviewSide side);

// The 400 × 300 area of the overlay panel (view coordinates, origin
// top-left) around the pointer, kept inside the panel where it fits.
platform::Rect overlayCropArea(const platform::Point& pointer, const platform::Rect& panelFrame);

// The summary's nine entries.
struct StateReport {
    bool loaded = false;
    std::vector<std::string> errors;
    std::vector<std::string> actions;
    bool windowOpen = false;
    bool previewOpen = false;
    nlohmann::json screen = nlohmann::json::object();
    bool hasOverlay = false;
    std::vector<std::string> design;
    // The records of the app's features; their text ids are listed.
    nlohmann::json features = nlohmann::json::array();
};
// Compact JSON with sorted keys; "{}" when it cannot be written.
std::string stateReportText(const StateReport& report);

// Items of a test answer's content list.
nlohmann::json textContent(const std::string& text);
nlohmann::json imageContent(const std::string& png);

// The dim and the pill of the work overlay in the window's content (origin
// top-left), from the surface-finder script's answer: the page's surface,
// else the whole window.
struct WorkOverlayPlacement {
    platform::Rect dim;
    double radius = 0;
    platform::Rect pill;
    bool operator==(const WorkOverlayPlacement&) const = default;
};
// `viewRadius` is the corner radius of the page's view, `textWidth` the width the pill's text needs.
WorkOverlayPlacement placeWorkOverlay(const core::Result<std::string>& answerJSON, double windowWidth, double windowHeight,
    double viewRadius, double textWidth);
// "Claude is testing a change" or "Claude is still working on this app", "  ·  " and the step.
std::string workOverlayText(bool testing, const std::string& label);

} // namespace host
