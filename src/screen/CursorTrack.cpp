#include "screen/CursorTrack.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace screen {

namespace {

double madeUpX(double t)
{
    return std::round(std::min(std::fmod(t, 12.0) / 9.0, 1.0) * 1440 + 240);
}

double madeUpY(double t)
{
    return std::round(std::sin(0.9 * t) * 220 + 360);
}

} // namespace

nlohmann::json trackJSON(const std::vector<TrackSample>& track)
{
    auto list = nlohmann::json::array();
    for (const auto& sample : track)
        list.push_back({ { "t", sample.t }, { "x", sample.x }, { "y", sample.y } });
    return list;
}

nlohmann::json clicksJSON(const std::vector<Click>& clicks)
{
    auto list = nlohmann::json::array();
    for (const auto& click : clicks)
        list.push_back({ { "t", click.t }, { "x", click.x }, { "y", click.y }, { "button", click.button } });
    return list;
}

std::optional<platform::Point> videoPosition(platform::Point pointer, double firstScreenHeight, const platform::Rect& origin,
    double scale)
{
    double x = pointer.x, y = firstScreenHeight - pointer.y;
    if (x < origin.x - 1 || x >= origin.x + origin.width + 1 || y < origin.y - 1 || y >= origin.y + origin.height + 1)
        return std::nullopt;
    return platform::Point { (x - origin.x) * scale, (y - origin.y) * scale };
}

std::vector<TrackSample> madeUpCursorTrack(double from, double through, double step)
{
    std::vector<TrackSample> track;
    if (!(step > 0))
        return track;
    for (double i = 0;; ++i) {
        double t = std::fma(i, step, from);
        if (t > through)
            break;
        track.push_back({ std::round(t * 1000) / 1000, madeUpX(t), madeUpY(t) });
    }
    return track;
}

std::vector<Click> madeUpClicks(double from, double before, double step)
{
    std::vector<Click> clicks;
    if (!(step > 0))
        return clicks;
    for (double i = 0;; ++i) {
        double t = std::fma(i, step, from);
        if (t >= before)
            break;
        clicks.push_back({ t, madeUpX(t), madeUpY(t), "left" });
    }
    return clicks;
}

} // namespace screen
