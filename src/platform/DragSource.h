#pragma once

#include "platform/Window.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform {

class NativeEvent;
class WebView;

// What follows the pointer during a drag, `width` by `height` points and
// centred on it: a picture, the icon the desktop shows for a file's type, or a rounded
// badge holding a text.
struct DragImage {
    // PNG bytes, drawn scaled to `size`.
    std::optional<std::string> png;
    std::optional<std::filesystem::path> iconOfFile;
    std::optional<std::string> badgeText;
    double width = 0, height = 0;
};

// One dragged thing: a file, a link (offered as a URI and as its text) or a text.
struct DragItem {
    std::optional<std::filesystem::path> file;
    std::optional<std::string> uri;
    std::optional<std::string> text;
    DragImage image;
};

// How a drag ended.
enum class DragOperation {
    None = 0,
    Copy = 1,
};

// Drags of the program's own things into other programs.
class DragSource {
public:
    virtual ~DragSource() = default;

    // Whether the left mouse button is held now.
    virtual bool isLeftButtonDown() const = 0;
    // The width of a text as a badge draws it, in the system font at 13 points.
    virtual double badgeTextWidth(const std::string& text) const = 0;

    // Where the drop landed on the screen (in the coordinates of window frames) and what it did.
    using Ended = std::function<void(Point end, DragOperation operation)>;
    // Starts dragging the item out of the view from the person's press or
    // drag `event`; `ended` is called once when the drop is done or refused.
    // False (and no call) when no drag could start.
    virtual bool beginDrag(WebView& view, const NativeEvent& event, const DragItem& item, Ended ended) = 0;
};

} // namespace platform
