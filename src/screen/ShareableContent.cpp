#include "screen/ShareableContent.h"

#include "platform/OtherWindows.h"
#include "platform/Platform.h"

namespace screen {

namespace {

// Frames have their origin at the first screen's bottom left, y up.
platform::Rect flipped(const platform::Rect& rect, double firstScreenHeight)
{
    return { rect.x, firstScreenHeight - rect.y - rect.height, rect.width, rect.height };
}

} // namespace

ShareableContent ShareableContent::current(platform::Platform& platform)
{
    ShareableContent content;
    auto screens = platform.screens();
    content.firstScreenHeight = screens.empty() ? 0 : screens.front().frame.height;
    std::uint32_t id = kMainDisplay;
    for (const auto& screen : screens)
        content.displays.push_back({ id++, flipped(screen.frame, content.firstScreenHeight), screen.backingScaleFactor });
    for (const auto& window : platform.otherWindows().windowList())
        content.windows.push_back({ window.id, window.app, window.title, flipped(window.frame, content.firstScreenHeight), window.normal });
    return content;
}

platform::Rect ShareableContent::windowFrameCoordinates(const platform::Rect& global) const
{
    return flipped(global, firstScreenHeight);
}

const ShareableContent::Window* ShareableContent::window(std::uint64_t id) const
{
    for (const auto& window : windows)
        if (window.id == id)
            return &window;
    return nullptr;
}

} // namespace screen
