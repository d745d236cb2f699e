#pragma once

#include "platform/DragSource.h"

#include <string>

namespace clipboard {

// What follows the pointer while something is dragged out of an app window.
class DragImages {
public:
    DragImages() = delete;

    static constexpr double kFileIconSide = 64;

    // A picture (PNG bytes, `width` by `height`) scaled down to fit 96 by 96
    // points, never up.
    static platform::DragImage picture(std::string png, double width, double height);
    // A badge 30 points high and at most 260 wide with the label's first 40
    // characters on one line.
    static platform::DragImage badge(const std::string& label);
    // The icon the desktop shows for the file.
    static platform::DragImage fileIcon(const std::filesystem::path& file);
};

} // namespace clipboard
