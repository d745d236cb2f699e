#include "screen/ExportPlan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace screen {

using namespace VideoExport;

int ExportPlan::frameCount() const
{
    return std::max(1, static_cast<int>(std::llround(duration * fps)));
}

double ExportPlan::sourceTimeAt(double t) const
{
    return segments.empty() ? trimStart + t : sourceTime(segments, t);
}

namespace {

const nlohmann::json& member(const nlohmann::json& options, const char* key)
{
    static const nlohmann::json absent;
    if (!options.is_object())
        return absent;
    auto found = options.find(key);
    return found == options.end() ? absent : *found;
}

// Halved, rounded half away from zero and doubled.
double evenSide(double side)
{
    return std::round(side / 2) * 2;
}

} // namespace

core::Result<ExportPlan> planExport(const nlohmann::json& options, const SourceFacts& source)
{
    ExportPlan plan;
    plan.sourceWidth = source.width;
    plan.sourceHeight = source.height;
    plan.zooms = readZooms(member(options, "zooms"));
    plan.track = readCursorPoints(member(options, "cursor"));

    plan.crop = { 0, 0, source.width, source.height };
    const auto& crop = member(options, "crop");
    auto cropWidth = memberNumber(crop, "width"), cropHeight = memberNumber(crop, "height");
    if (cropWidth && cropHeight) {
        double x = memberNumber(crop, "x").value_or(0), y = memberNumber(crop, "y").value_or(0);
        double left = std::max(x, 0.0), top = std::max(y, 0.0);
        double right = std::min(x + *cropWidth, source.width), bottom = std::min(y + *cropHeight, source.height);
        plan.crop = { left, top, std::max(0.0, right - left), std::max(0.0, bottom - top) };
    }

    plan.padding = memberNumber(options, "padding").value_or(0);
    plan.cornerRadius = memberNumber(options, "cornerRadius").value_or(0);
    const auto& shadow = member(options, "shadow");
    if (shadow.is_number())
        plan.shadow = shadow.get<double>();
    else if (shadow.is_boolean() && shadow.get<bool>())
        plan.shadow = 40;

    const auto& pointer = member(options, "pointer");
    if (pointer.is_object()) {
        plan.drawsPointer = true;
        plan.pointerSize = memberNumber(pointer, "size").value_or(1);
        plan.smoothing = std::max(0.05, memberNumber(pointer, "smooth").value_or(0.35));
    }

    double width = plan.crop.width + 2 * plan.padding, height = plan.crop.height + 2 * plan.padding;
    auto givenWidth = memberNumber(options, "width"), givenHeight = memberNumber(options, "height");
    if (givenWidth && givenHeight && *givenWidth >= 16 && *givenHeight >= 16) {
        width = *givenWidth;
        height = *givenHeight;
    }
    width = evenSide(width);
    height = evenSide(height);
    if (width > kLargestExportSide || height > kLargestExportSide)
        return core::Error("the output can be at most " + std::to_string(kLargestExportSide) + " pixels a side");
    double innerWidth = width - 2 * plan.padding, innerHeight = height - 2 * plan.padding;
    if (!(plan.crop.width > 0) || !(plan.crop.height > 0) || !(innerWidth > 0) || !(innerHeight > 0))
        return core::Error("the crop and padding leave no picture");
    plan.width = static_cast<int>(width);
    plan.height = static_cast<int>(height);

    plan.fitScale = std::min(innerWidth / plan.crop.width, innerHeight / plan.crop.height);
    double pictureWidth = plan.crop.width * plan.fitScale, pictureHeight = plan.crop.height * plan.fitScale;
    plan.picture = { plan.padding + (innerWidth - pictureWidth) / 2, plan.padding + (innerHeight - pictureHeight) / 2, pictureWidth,
        pictureHeight };

    auto fps = memberNumber(options, "fps");
    plan.fps = fps ? static_cast<int>(std::clamp(std::trunc(*fps), 1.0, 60.0)) : 60;

    plan.slices = readSlices(member(options, "slices"), source.duration);
    plan.segments = layOut(plan.slices);
    if (!plan.segments.empty()) {
        const auto& last = plan.segments.back();
        plan.duration = last.outStart + last.outDuration;
    } else {
        double start = memberNumber(options, "start").value_or(0), end = memberNumber(options, "end").value_or(source.duration);
        if (!(start > 0))
            start = 0;
        if (end > source.duration)
            end = source.duration;
        if (end > start && (start > 0 || end < source.duration)) {
            plan.trimStart = static_cast<double>(mediaTime(start)) / kTimescale;
            plan.duration = static_cast<double>(mediaTime(end)) / kTimescale - plan.trimStart;
        } else {
            plan.duration = source.duration;
        }
    }
    return plan;
}

} // namespace screen
