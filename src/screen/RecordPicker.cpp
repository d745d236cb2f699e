#include "screen/RecordPicker.h"

#include "core/Environment.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/Platform.h"
#include "platform/ScreenCapture.h"
#include "screen/ShareableContent.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace screen {

namespace {

constexpr double kNarrowestWindow = 40;

bool isOwn(const std::vector<std::uint64_t>& own, std::uint64_t id)
{
    return std::find(own.begin(), own.end(), id) != own.end();
}

// The windows a person may choose: ordinary ones, not the app's own.
std::vector<const ShareableContent::Window*> choosableWindows(const ShareableContent& content, const std::vector<std::uint64_t>& own)
{
    std::vector<const ShareableContent::Window*> windows;
    for (const auto& window : content.windows)
        if (window.normal && !isOwn(own, window.id))
            windows.push_back(&window);
    return windows;
}

std::string displayTitle(std::uint64_t id)
{
    return "Display " + std::to_string(id);
}

} // namespace

RecordPicker::RecordPicker(core::Environment& environment)
    : m_environment(environment)
{
}

RecordPicker& RecordPicker::shared()
{
    return core::env().shared<RecordPicker>();
}

void RecordPicker::pick(const host::HTMLExperienceWindowController& controller, host::BridgeReply reply)
{
    auto own = controller.ownWindowNumbers();
    if (auto waiting = std::exchange(m_pending, nullptr)) {
        nlohmann::json nothing;
        waiting(&nothing, nullptr);
    }
    m_pending = std::move(reply);
    auto content = ShareableContent::current(m_environment.platform());
    std::vector<platform::CaptureChoice> choices;
    for (const auto* window : choosableWindows(content, own))
        choices.push_back({ platform::CaptureChoice::Kind::Window, window->id, window->title, window->app });
    for (const auto& display : content.displays)
        choices.push_back({ platform::CaptureChoice::Kind::Display, display.id, displayTitle(display.id), {} });
    // Only the picker shown last may answer.
    unsigned presented = ++m_presented;
    m_environment.platform().screenCapture().presentPicker(choices,
        [weak = m_weakFactory.makeWeakPtr(), presented](std::optional<platform::CaptureChoice> choice) {
            auto* self = weak.get();
            if (self && presented == self->m_presented)
                self->finishPick(choice);
        });
}

void RecordPicker::finishPick(const std::optional<platform::CaptureChoice>& choice)
{
    auto waiting = std::exchange(m_pending, nullptr);
    if (!waiting)
        return;
    nlohmann::json answer;
    if (choice && choice->kind == platform::CaptureChoice::Kind::Window)
        answer = { { "kind", "window" }, { "id", choice->id }, { "title", choice->title }, { "app", choice->app } };
    else if (choice)
        answer = { { "kind", "display" }, { "id", choice->id }, { "title", displayTitle(choice->id) } };
    waiting(&answer, nullptr);
}

nlohmann::json recordableWindows(const ShareableContent& content, const host::HTMLExperienceWindowController& controller)
{
    auto list = nlohmann::json::array();
    for (const auto* window : choosableWindows(content, controller.ownWindowNumbers())) {
        if (window->frame.width <= kNarrowestWindow)
            continue;
        list.push_back({ { "id", window->id }, { "app", window->app }, { "title", window->title }, { "x", window->frame.x },
            { "y", window->frame.y }, { "width", window->frame.width }, { "height", window->frame.height } });
    }
    return list;
}

} // namespace screen
