#include "screen/VideoExport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace screen::VideoExport {

std::optional<double> optionNumber(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number())
        return value.get<double>();
    return std::nullopt;
}

std::optional<bool> optionFlag(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number()) {
        double number = value.get<double>();
        if (number == 1)
            return true;
        if (number == 0)
            return false;
    }
    return std::nullopt;
}

std::optional<double> memberNumber(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto member = object.find(key);
    return member == object.end() ? std::nullopt : optionNumber(*member);
}

std::optional<bool> memberFlag(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto member = object.find(key);
    return member == object.end() ? std::nullopt : optionFlag(*member);
}

std::optional<Zoom> readZoom(const nlohmann::json& entry)
{
    auto start = memberNumber(entry, "start"), end = memberNumber(entry, "end");
    if (!start || !end || !(*end > *start))
        return std::nullopt;
    Zoom zoom;
    zoom.start = *start;
    zoom.end = *end;
    zoom.scale = std::max(1.0, memberNumber(entry, "scale").value_or(2));
    zoom.x = memberNumber(entry, "x");
    zoom.y = memberNumber(entry, "y");
    zoom.follow = memberFlag(entry, "follow").value_or(false);
    return zoom;
}

std::optional<CursorPoint> readCursorPoint(const nlohmann::json& entry)
{
    auto t = memberNumber(entry, "t"), x = memberNumber(entry, "x"), y = memberNumber(entry, "y");
    if (!t || !x || !y)
        return std::nullopt;
    return CursorPoint { *t, *x, *y };
}

std::optional<Slice> readSlice(const nlohmann::json& entry, double duration)
{
    auto start = memberNumber(entry, "start"), end = memberNumber(entry, "end");
    if (!start || !end)
        return std::nullopt;
    Slice slice;
    slice.start = *start > 0 ? *start : 0;
    slice.end = *end > duration ? duration : *end;
    slice.speed = std::clamp(memberNumber(entry, "speed").value_or(1), 0.25, 16.0);
    if (!(slice.end - slice.start > 0.02))
        return std::nullopt;
    return slice;
}

namespace {

template<typename T, typename Read>
std::vector<T> readList(const nlohmann::json& list, Read read)
{
    std::vector<T> entries;
    if (!list.is_array())
        return entries;
    for (const auto& entry : list) {
        if (!entry.is_object())
            return {};
        if (auto value = read(entry))
            entries.push_back(*value);
    }
    return entries;
}

} // namespace

std::vector<Zoom> readZooms(const nlohmann::json& list)
{
    return readList<Zoom>(list, [](const nlohmann::json& entry) { return readZoom(entry); });
}

std::vector<CursorPoint> readCursorPoints(const nlohmann::json& list)
{
    return readList<CursorPoint>(list, [](const nlohmann::json& entry) { return readCursorPoint(entry); });
}

std::vector<Slice> readSlices(const nlohmann::json& list, double duration)
{
    return readList<Slice>(list, [duration](const nlohmann::json& entry) { return readSlice(entry, duration); });
}

std::int64_t mediaTime(double seconds)
{
    return std::llround(seconds * kTimescale);
}

std::vector<ExportSegment> layOut(const std::vector<Slice>& slices)
{
    std::vector<ExportSegment> segments;
    std::int64_t at = 0;
    for (const auto& slice : slices) {
        std::int64_t start = mediaTime(slice.start), length = mediaTime(slice.end) - start;
        std::int64_t outLength = slice.speed == 1 ? length : std::llround(static_cast<double>(length) / slice.speed);
        segments.push_back({ static_cast<double>(at) / kTimescale, static_cast<double>(outLength) / kTimescale,
            static_cast<double>(start) / kTimescale, slice.speed });
        at += outLength;
    }
    return segments;
}

double sourceTime(const std::vector<ExportSegment>& segments, double t)
{
    if (segments.empty())
        return t;
    const ExportSegment* segment = &segments.front();
    for (const auto& candidate : segments) {
        if (candidate.outStart <= t)
            segment = &candidate;
    }
    return segment->sourceStart + segment->speed * std::min(segment->outDuration, std::max(0.0, t - segment->outStart));
}

std::optional<platform::Point> cursorNear(const std::vector<CursorPoint>& track, double time, double window)
{
    if (track.empty())
        return std::nullopt;
    double sumX = 0, sumY = 0;
    int count = 0;
    for (const auto& sample : track) {
        if (std::fabs(sample.t - time) <= window / 2) {
            sumX += sample.x;
            sumY += sample.y;
            ++count;
        }
    }
    if (count > 0)
        return platform::Point { sumX / count, sumY / count };
    const CursorPoint* nearest = &track.front();
    for (const auto& sample : track) {
        if (std::fabs(sample.t - time) < std::fabs(nearest->t - time))
            nearest = &sample;
    }
    return platform::Point { nearest->x, nearest->y };
}

ZoomState zoomAt(const std::vector<Zoom>& zooms, const platform::Rect& crop, const std::vector<CursorPoint>& track, double t)
{
    double centreX = crop.x + crop.width / 2, centreY = crop.y + crop.height / 2;
    for (const auto& zoom : zooms) {
        double from = zoom.start - kZoomRamp, to = zoom.end + kZoomRamp;
        if (!(from <= t && t <= to))
            continue;
        double rise = std::clamp((t - from) / kZoomRamp, 0.0, 1.0);
        double fall = std::clamp((to - t) / kZoomRamp, 0.0, 1.0);
        double p = std::min(rise, fall);
        double eased = p < 0.5 ? 2 * p * p : 1 - (2 - 2 * p) * (2 - 2 * p) / 2;
        ZoomState state { 1 + (zoom.scale - 1) * eased, zoom.x.value_or(centreX), zoom.y.value_or(centreY) };
        if (zoom.follow) {
            if (auto point = cursorNear(track, t, kFollowWindow)) {
                state.x = point->x;
                state.y = point->y;
            }
        }
        return state;
    }
    return { 1, centreX, centreY };
}

std::string secondsText(double value)
{
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
    std::string text(buffer, end);
    if (std::isfinite(value) && text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

std::string cutFailureText(double start, double end)
{
    return "couldn't cut the video at " + secondsText(start) + "\u2013" + secondsText(end) + " s";
}

} // namespace screen::VideoExport
