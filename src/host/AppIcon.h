#pragma once

#include <filesystem>
#include <string>

namespace host {

// An app's own picture as its icon: "icon.png" in the app folder's
// ".support", 256 × 256 pixels, 8-bit RGBA.
class AppIcon {
public:
    static constexpr int kSide = 256;

    AppIcon(std::string appId, std::filesystem::path folder);

    // Where the picture lives, whether or not it exists.
    std::filesystem::path iconImageURL() const;
    // Makes the picture's centred square, redrawn at 256 × 256, the app's
    // icon and sets the "icon" setting to "image". False when the picture
    // cannot be read or the icon cannot be written; nothing changes then.
    bool setIconImage(const std::filesystem::path& picture);

private:
    std::string m_appId;
    std::filesystem::path m_folder;
};

} // namespace host
