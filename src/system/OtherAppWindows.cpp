#include "system/OtherAppWindows.h"

#include "core/AsciiText.h"
#include "core/Identity.h"
#include "platform/DesktopApps.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace sys {

namespace {

// The size a window is taken to have when its own can't be read.
constexpr double kCenteredWidth = 900;
constexpr double kCenteredHeight = 600;

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    return core::asciiLowered(a) == core::asciiLowered(b);
}

bool contains(const platform::Rect& area, double x, double y)
{
    return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}

} // namespace

OtherAppWindows::OtherAppWindows(platform::Platform& platform)
    : m_platform(platform)
{
}

std::vector<WindowRecord> OtherAppWindows::windowRecords() const
{
    std::vector<WindowRecord> records;
    auto windows = m_platform.otherWindows().managedWindows();
    for (const auto& program : m_platform.desktopApps().runningApplications()) {
        if (program.isThisProgram || program.processId == getpid() || program.processId <= 0)
            continue;
        std::string name;
        if (program.localizedName && !program.localizedName->empty())
            name = *program.localizedName;
        else if (program.bundleIdentifier && !program.bundleIdentifier->empty())
            name = *program.bundleIdentifier;
        else
            name = std::to_string(program.processId);
        int position = 0;
        for (const auto& window : windows) {
            if (window.processId != program.processId || !window.normal)
                continue;
            records.push_back({ name + ":" + std::to_string(++position), name, program.bundleIdentifier.value_or(""), window });
        }
    }
    return records;
}

double OtherAppWindows::primaryTop() const
{
    auto screens = m_platform.screens();
    return screens.empty() ? 0 : screens.front().frame.y + screens.front().frame.height;
}

nlohmann::json OtherAppWindows::listWindows() const
{
    double top = primaryTop();
    auto list = nlohmann::json::array();
    for (const auto& record : windowRecords()) {
        const auto& frame = record.window.frame;
        list.push_back({ { "id", record.id }, { "app", record.app }, { "title", record.window.title }, { "x", frame.x },
            { "y", top - (frame.y + frame.height) }, { "width", frame.width }, { "height", frame.height },
            { "minimized", record.window.minimized } });
    }
    return list;
}

std::optional<WindowRecord> OtherAppWindows::findWindow(const std::string& text) const
{
    for (auto& record : windowRecords())
        if (record.id == text || sameIgnoringCase(record.app, text) || (!record.bundleId.empty() && sameIgnoringCase(record.bundleId, text))
            || sameIgnoringCase(record.id, text))
            return record;
    return std::nullopt;
}

std::optional<std::string> OtherAppWindows::placeWindow(const std::string& id, const nlohmann::json& where)
{
    auto record = findWindow(id);
    if (!record)
        return "no window " + id + ": " + core::Identity::shared().bridgeAPIName() + ".windows.list() gives their ids";
    const std::string presets = "place(id, where): left, right, full, center or {x, y, width, height}";

    // The work area of the screen that shows the window with the keyboard,
    // else of the primary screen, in top-left coordinates.
    auto screens = m_platform.screens();
    double top = primaryTop();
    platform::Rect area;
    if (!screens.empty()) {
        const platform::Screen* main = &screens.front();
        auto active = m_platform.otherWindows().activeWindow();
        for (const auto& window : m_platform.otherWindows().managedWindows()) {
            if (window.id != active || !active)
                continue;
            double centerX = window.frame.x + window.frame.width / 2, centerY = window.frame.y + window.frame.height / 2;
            for (const auto& screen : screens)
                if (contains(screen.frame, centerX, centerY)) {
                    main = &screen;
                    break;
                }
        }
        const auto& visible = main->visibleFrame;
        area = { visible.x, top - (visible.y + visible.height), visible.width, visible.height };
    }

    const auto& current = record->window.frame;
    platform::Rect target;
    if (where.is_string()) {
        const auto& preset = where.get_ref<const std::string&>();
        if (preset == "left")
            target = { area.x, area.y, area.width / 2, area.height };
        else if (preset == "right")
            target = { area.x + area.width / 2, area.y, area.width / 2, area.height };
        else if (preset == "full")
            target = area;
        else if (preset == "center") {
            bool sized = current.width > 0 && current.height > 0;
            double width = sized ? current.width : kCenteredWidth, height = sized ? current.height : kCenteredHeight;
            target = { area.x + area.width / 2 - width / 2, area.y + area.height / 2 - height / 2, width, height };
        } else
            return presets;
    } else if (where.is_object()) {
        auto x = where.find("x"), y = where.find("y");
        if (x == where.end() || y == where.end() || !x->is_number() || !y->is_number())
            return std::string("place(id, {x, y, width, height})");
        target = { x->get<double>(), y->get<double>(), current.width, current.height };
        if (auto width = where.find("width"); width != where.end() && width->is_number())
            target.width = width->get<double>();
        if (auto height = where.find("height"); height != where.end() && height->is_number())
            target.height = height->get<double>();
    } else
        return presets;

    // Back to window-frame coordinates, y up.
    m_platform.otherWindows().moveWindow(record->window.id, { target.x, top - (target.y + target.height), target.width, target.height });
    return std::nullopt;
}

std::optional<std::string> OtherAppWindows::focusWindow(const std::string& id)
{
    auto record = findWindow(id);
    if (!record)
        return "no window " + id;
    // Raises it and gives its program the keyboard.
    m_platform.otherWindows().activateWindow(record->window.id);
    return std::nullopt;
}

} // namespace sys
