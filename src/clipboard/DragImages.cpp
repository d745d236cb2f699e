#include "clipboard/DragImages.h"

#include "core/Environment.h"
#include "platform/Platform.h"
#include "registry/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace clipboard {

namespace {

constexpr std::size_t kBadgeCharacters = 40;
constexpr double kDragImageSide = 96;
constexpr double kBadgeHeight = 30;
constexpr double kBadgeWidest = 260;
constexpr double kBadgePadding = 24;

} // namespace

platform::DragImage DragImages::picture(std::string png, double width, double height)
{
    double longest = std::max(width, height);
    double scale = longest <= 1 ? 1 : std::min(kDragImageSide / longest, 1.0);
    platform::DragImage image;
    image.png = std::move(png);
    image.width = std::max(width * scale, 1.0);
    image.height = std::max(height * scale, 1.0);
    return image;
}

platform::DragImage DragImages::badge(const std::string& label)
{
    auto text = label;
    std::replace(text.begin(), text.end(), '\n', ' ');
    text = registry::UnicodeText::prefix(text, kBadgeCharacters);
    platform::DragImage image;
    double textWidth = core::env().platform().dragSource().badgeTextWidth(text);
    image.width = std::min(std::ceil(textWidth) + kBadgePadding, kBadgeWidest);
    image.height = kBadgeHeight;
    image.badgeText = std::move(text);
    return image;
}

platform::DragImage DragImages::fileIcon(const std::filesystem::path& file)
{
    platform::DragImage image;
    image.iconOfFile = file;
    image.width = image.height = kFileIconSide;
    return image;
}

} // namespace clipboard
