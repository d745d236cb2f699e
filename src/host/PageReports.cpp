#include "host/PageReports.h"

#include "core/Base64.h"
#include "core/ParseJson.h"
#include "core/Resources.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <system_error>

namespace host {

namespace {

constexpr double kCropWidth = 400;
constexpr double kCropHeight = 300;
constexpr double kMinSurfaceWidth = 40;
constexpr double kMinSurfaceHeight = 28;
constexpr double kPillHeight = 28;
constexpr double kPillMinWidth = 40;
constexpr double kPillInset = 16;
constexpr double kPillTextRoom = 48;
constexpr size_t kNamedSVGs = 3;
constexpr size_t kNamedBlanks = 4;

const std::string& scriptResource(const char* path)
{
    // Embedded at build time; a missing one is a build fault.
    static std::map<std::string, std::string> scripts;
    auto found = scripts.find(path);
    if (found == scripts.end())
        found = scripts.emplace(path, std::string(core::resource(path).value_or(""))).first;
    return found->second;
}

std::optional<nlohmann::json> parsed(const core::Result<std::string>& resultJSON)
{
    if (!resultJSON.has_value())
        return std::nullopt;
    auto value = core::parseJson(resultJSON.value());
    if (!value.has_value())
        return std::nullopt;
    return std::move(value).value();
}

std::string joined(const std::vector<std::string>& texts, size_t count)
{
    std::string result;
    for (size_t i = 0; i < texts.size() && i < count; ++i) {
        if (i)
            result += ", ";
        result += texts[i];
    }
    return result;
}

bool isTextList(const nlohmann::json& value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const auto& item) { return item.is_string(); });
}

int wholePoints(double value)
{
    return static_cast<int>(std::trunc(value));
}

} // namespace

const std::string& designProbeScript()
{
    static const std::string script = scriptResource("scripts/colour-alpha.js") + scriptResource("scripts/design-probe.js");
    return script;
}

const std::string& blankIconScript()
{
    return scriptResource("scripts/blank-icons.js");
}

const std::string& surfaceFinderScript()
{
    static const std::string script = scriptResource("scripts/colour-alpha.js") + scriptResource("scripts/surface-finder.js");
    return script;
}

bool isPageDrawnSVG(const nlohmann::json& svg, const std::set<std::string>& iconPaths)
{
    auto d = svg.find("d");
    if (d == svg.end() || !isTextList(*d) || d->empty())
        return true;
    return std::any_of(d->begin(), d->end(), [&](const auto& path) { return !iconPaths.contains(path.template get<std::string>()); });
}

std::optional<std::vector<std::string>> readDesignProbe(const core::Result<std::string>& resultJSON,
    const std::set<std::string>& iconPaths)
{
    auto result = parsed(resultJSON);
    if (!result || !result->is_object())
        return std::nullopt;
    std::vector<std::string> warnings;
    if (auto found = result->find("warnings"); found != result->end() && isTextList(*found))
        warnings = found->get<std::vector<std::string>>();
    auto svgs = result->find("svgs");
    if (svgs == result->end() || !svgs->is_array()
        || !std::all_of(svgs->begin(), svgs->end(), [](const auto& item) { return item.is_object(); }))
        return warnings;
    std::set<std::string> drawn;
    for (const auto& svg : *svgs) {
        auto label = svg.find("el");
        if (label != svg.end() && label->is_string() && isPageDrawnSVG(svg, iconPaths))
            drawn.insert(label->get<std::string>());
    }
    if (!drawn.empty()) {
        std::vector<std::string> labels(drawn.begin(), drawn.end());
        warnings.push_back("SVG drawn by the page instead of an icon from .support/icons (" + joined(labels, kNamedSVGs) + ")");
    }
    return warnings;
}

std::vector<std::string> blankIconWarnings(const core::Result<std::string>& resultJSON, const std::string& pageURL,
    const AddressFile& fileOf)
{
    std::vector<std::string> warnings;
    auto result = parsed(resultJSON);
    if (!result || !isTextList(*result))
        return warnings;

    std::string base;
    if (auto page = fileOf(pageURL))
        base = page->parent_path().string();
    std::vector<std::string> icons;
    std::vector<std::string> missing;
    constexpr std::string_view iconPrefix = "icon:";
    for (const auto& item : *result) {
        auto entry = item.get<std::string>();
        if (entry.starts_with(iconPrefix)) {
            icons.push_back(entry.substr(iconPrefix.size()));
            continue;
        }
        auto file = fileOf(entry);
        std::error_code error;
        if (!file || std::filesystem::exists(*file, error))
            continue;
        auto path = file->string();
        if (!base.empty() && path.starts_with(base + "/"))
            missing.push_back(path.substr(base.size() + 1));
        else
            missing.push_back(file->filename().string());
    }
    if (!icons.empty())
        warnings.push_back("Icon shown blank (no such icon): " + joined(icons, kNamedBlanks)
            + ". Use a name from .support/icons/INDEX.txt as `.support/icons/<name>.svg`");
    if (!missing.empty())
        warnings.push_back("Picture shown blank (no such file): " + joined(missing, kNamedBlanks));
    return warnings;
}

nlohmann::json frameInVisibleArea(const platform::Rect& frame, const platform::Rect& visibleArea)
{
    return {
        { "x", wholePoints(frame.x - visibleArea.x) },
        { "y", wholePoints(visibleArea.y + visibleArea.height - (frame.y + frame.height)) },
        { "width", wholePoints(frame.width) },
        { "height", wholePoints(frame.height) },
    };
}

const char* previewSideName(PreviewSide side)
{
    switch (side) {
    case PreviewSide::Right:
        return "right";
    case PreviewSide::Left:
        return "left";
    case PreviewSide::Above:
        return "above";
    case PreviewSide::Below:
        return "below";
    }
    return "right";
}

nlohmann::json screenGeometry(const std::optional<platform::Rect>& visibleArea, const std::optional<platform::Rect>& window,
    const std::optional<platform::Rect>& preview, PreviewSide side)
{
    auto geometry = nlohmann::json::object();
    if (!visibleArea)
        return geometry;
    geometry["width"] = wholePoints(visibleArea->width);
    geometry["height"] = wholePoints(visibleArea->height);
    if (window)
        geometry["window"] = frameInVisibleArea(*window, *visibleArea);
    if (preview) {
        geometry["preview"] = frameInVisibleArea(*preview, *visibleArea);
        geometry["previewSide"] = previewSideName(side);
    }
    return geometry;
}

platform::Rect overlayCropArea(const platform::Point& pointer, const platform::Rect& panelFrame)
{
    double x = std::round(pointer.x - panelFrame.x);
    double y = std::round(panelFrame.y + panelFrame.height - pointer.y);
    double left = std::min(std::max(x - kCropWidth / 2, 0.0), std::max(panelFrame.width - kCropWidth, 0.0));
    double top = std::min(std::max(y - kCropHeight / 2, 0.0), std::max(panelFrame.height - kCropHeight, 0.0));
    return { left, top, kCropWidth, kCropHeight };
}

std::string stateReportText(const StateReport& report)
{
    nlohmann::json features = nlohmann::json::array();
    if (report.features.is_array()) {
        for (const auto& feature : report.features) {
            auto id = feature.is_object() ? feature.find("id") : feature.end();
            if (feature.is_object() && id != feature.end() && id->is_string())
                features.push_back(*id);
        }
    }
    nlohmann::json object = {
        { "loaded", report.loaded },
        { "errors", report.errors },
        { "actions", report.actions },
        { "windowOpen", report.windowOpen },
        { "previewOpen", report.previewOpen },
        { "screen", report.screen },
        { "overlay", report.hasOverlay ? "overlay.html loaded" : "no overlay.html" },
        { "design", report.design.empty() ? std::vector<std::string> { "ok" } : report.design },
        { "features", features },
    };
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

nlohmann::json textContent(const std::string& text)
{
    return { { "type", "text" }, { "text", text } };
}

nlohmann::json imageContent(const std::string& png)
{
    return { { "type", "image" }, { "data", core::encodeBase64(png) }, { "mimeType", "image/png" } };
}

WorkOverlayPlacement placeWorkOverlay(const core::Result<std::string>& answerJSON, double windowWidth, double windowHeight,
    double viewRadius, double textWidth)
{
    platform::Rect whole { 0, 0, windowWidth, windowHeight };
    platform::Rect rect = whole;
    double radius = viewRadius;
    auto answer = parsed(answerJSON);
    if (answer && answer->is_object() && !answer->empty()) {
        auto number = [&](const char* key) -> std::optional<double> {
            auto found = answer->find(key);
            if (found == answer->end() || !found->is_number())
                return std::nullopt;
            return found->get<double>();
        };
        auto width = number("width");
        auto height = number("height");
        if (width && height && *width > kMinSurfaceWidth && *height > kMinSurfaceHeight) {
            double x = number("x").value_or(0);
            double y = number("y").value_or(0);
            double left = std::max(x, 0.0);
            double top = std::max(y, 0.0);
            double right = std::min(x + *width, windowWidth);
            double bottom = std::min(y + *height, windowHeight);
            rect = { left, top, std::max(right - left, 0.0), std::max(bottom - top, 0.0) };
            if (auto given = number("radius"))
                radius = *given;
        }
    }
    if (!std::isfinite(rect.width) || !std::isfinite(rect.height) || rect.width < kMinSurfaceWidth
        || rect.height < kMinSurfaceHeight) {
        rect = whole;
        radius = viewRadius;
    }
    WorkOverlayPlacement placement;
    placement.dim = rect;
    placement.radius = std::min(0.5 * std::min(rect.width, rect.height), radius);
    double pillWidth = std::max(kPillMinWidth, std::min(rect.width - kPillInset, std::ceil(textWidth) + kPillTextRoom));
    placement.pill = { rect.x + rect.width / 2 - pillWidth / 2, rect.y + rect.height / 2 - kPillHeight / 2, pillWidth, kPillHeight };
    return placement;
}

std::string workOverlayText(bool testing, const std::string& label)
{
    return std::string(testing ? "Claude is testing a change" : "Claude is still working on this app") + "  \u00B7  " + label;
}

} // namespace host
