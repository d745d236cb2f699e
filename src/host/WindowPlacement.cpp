#include "host/WindowPlacement.h"

#include "host/WindowUtilities.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <locale.h>

namespace host {

namespace {

constexpr double kDefaultWidth = 320;
constexpr double kHeightWithContent = 449;
constexpr double kHeightWithoutContent = 400;
constexpr double kDefaultCornerRadius = 12;
constexpr double kPreviewRoom = 264;
constexpr double kPreviewRoomAboveOrBelow = 120;

const nlohmann::json& member(const nlohmann::json& object, const char* key)
{
    static const nlohmann::json none;
    if (!object.is_object())
        return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

double maxX(const platform::Rect& rect) { return rect.x + rect.width; }
double maxY(const platform::Rect& rect) { return rect.y + rect.height; }

// Written so that a value that is not a number ends at the limit.
double atLeast(double value, double minimum) { return value >= minimum ? value : minimum; }
double atMost(double value, double maximum) { return value <= maximum ? value : maximum; }

std::string number(double value)
{
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc())
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0");
}

} // namespace

const platform::Screen* screenContaining(const platform::Point& point, const std::vector<platform::Screen>& screens)
{
    for (const auto& screen : screens) {
        const auto& frame = screen.frame;
        if (point.x >= frame.x && point.x < maxX(frame) && point.y >= frame.y && point.y < maxY(frame))
            return &screen;
    }
    return screens.empty() ? nullptr : &screens.front();
}

std::optional<platform::Screen> screenForFrame(const platform::Rect& frame, const std::vector<platform::Screen>& screens)
{
    const auto* screen = screenContaining({ frame.x + frame.width / 2, frame.y + frame.height / 2 }, screens);
    if (!screen)
        return std::nullopt;
    return *screen;
}

PreviewSide previewSideFor(const platform::Rect& frame, const platform::Rect& visibleFrame)
{
    double right = maxX(visibleFrame) - maxX(frame);
    double left = frame.x - visibleFrame.x;
    double above = maxY(visibleFrame) - maxY(frame);
    double below = frame.y - visibleFrame.y;
    if (right >= kPreviewRoom)
        return PreviewSide::Right;
    if (left >= kPreviewRoom)
        return PreviewSide::Left;
    if (std::max(above, below) >= kPreviewRoomAboveOrBelow)
        return above >= below ? PreviewSide::Above : PreviewSide::Below;
    return right < left ? PreviewSide::Left : PreviewSide::Right;
}

InitialPlacement initialPlacement(const nlohmann::json& manifest, const PlacementRequest& request,
    const std::vector<platform::Screen>& screens)
{
    const auto* screen = screenContaining(request.point, screens);
    const platform::Rect visible = screen ? screen->visibleFrame : platform::Rect {};
    const bool isWindow = request.style == registry::WindowStyle::Window;

    double width = parseSizeValue(member(manifest, "width"), visible.width).value_or(kDefaultWidth);
    double height = parseSizeValue(member(manifest, "height"), visible.height)
                        .value_or(request.hasContent ? kHeightWithContent : kHeightWithoutContent);

    InitialPlacement placement { {}, 0, PreviewSide::Right };
    const auto& radius = member(manifest, "cornerRadius");
    placement.cornerRadius = isWindow ? 0 : radius.is_number() ? radius.get<double>() : kDefaultCornerRadius;

    width = atLeast(width, isWindow ? 200 : 8);
    height = atLeast(height, isWindow ? 120 : 8);
    width = atMost(width, visible.width);
    height = atMost(height, visible.height);

    double x = request.point.x, y = request.point.y;
    if (request.windowPosition == "top_left") {
        x -= width;
    } else if (request.windowPosition == "bottom_right") {
        y -= height;
    } else if (request.windowPosition == "bottom_left") {
        x -= width;
        y -= height;
    }

    const auto& position = member(manifest, "position");
    if (position.is_string() && position.get<std::string>() == "center") {
        x = visible.x + visible.width / 2 - width / 2;
        y = visible.y + visible.height / 2 - height / 2;
    } else if (position.is_object()) {
        if (auto left = parseSizeValue(member(position, "left"), visible.width))
            x = visible.x + *left;
        else if (auto right = parseSizeValue(member(position, "right"), visible.width))
            x = maxX(visible) - *right - width;
        else
            x = visible.x + visible.width / 2 - width / 2;
        if (auto bottom = parseSizeValue(member(position, "bottom"), visible.height))
            y = visible.y + *bottom;
        else if (auto top = parseSizeValue(member(position, "top"), visible.height))
            y = maxY(visible) - *top - height;
        else
            y = visible.y + visible.height / 2 - height / 2;
    }

    x = atLeast(atMost(x, maxX(visible) - width), visible.x);
    y = atLeast(atMost(y, maxY(visible) - height), visible.y);

    placement.frame = { x, y, width, height };
    placement.previewSide = previewSideFor(placement.frame, visible);
    return placement;
}

bool rectsIntersect(const platform::Rect& a, const platform::Rect& b)
{
    if (!(a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0))
        return false;
    return a.x < maxX(b) && b.x < maxX(a) && a.y < maxY(b) && b.y < maxY(a);
}

std::string rectString(const platform::Rect& rect)
{
    return "{{" + number(rect.x) + ", " + number(rect.y) + "}, {" + number(rect.width) + ", " + number(rect.height) + "}}";
}

platform::Rect rectFromString(std::string_view text)
{
    std::string copy(text);
    double values[4] = { 0, 0, 0, 0 };
    int found = 0;
    const char* cursor = copy.c_str();
    while (*cursor && found < 4) {
        char c = *cursor;
        bool starts = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
        if (!starts) {
            ++cursor;
            continue;
        }
        // The text form is the same whatever the person's locale.
        static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
        char* end = nullptr;
        double value = strtod_l(cursor, &end, cLocale);
        if (end == cursor) {
            ++cursor;
            continue;
        }
        values[found++] = value;
        cursor = end;
    }
    return { values[0], values[1], values[2], values[3] };
}

} // namespace host
