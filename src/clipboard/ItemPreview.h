#pragma once

#include "host/ClipboardItem.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace clipboard {

class SiteIcons;

// What the preview page shows of one entry: its page form with a display
// kind, its text, colour, picture or file icon, where it came from (the file
// manager, a site or a program, with a small icon), the buttons' switches,
// the side the preview stands on and whether several entries are selected.
class ItemPreview {
public:
    static constexpr double kPictureSide = 520;
    static constexpr int kFileIconPixels = 96;
    static constexpr int kSourceIconPixels = 28;
    static constexpr size_t kTextCharacters = 1000;
    // The desktop's file manager opens folders; without one it is named so.
    static constexpr const char* kFolderType = "inode/directory";
    static constexpr const char* kFileManagerName = "File manager";

    ItemPreview(host::HTMLExperienceWindowController& controller, SiteIcons& siteIcons);

    // A picture file larger than this is shown by its icon.
    static constexpr std::uint64_t kLargestPictureFile = std::uint64_t(32) << 20;

    // `form` is the entry's page form; `storedImage` the history's picture of
    // an image entry that came without its bytes. A site whose icon has not
    // arrived yet is asked for it. `done` gets the payload on the main loop:
    // at once, or once a worker has read and drawn the entry's picture.
    using PayloadDone = std::function<void(nlohmann::json payload)>;
    void payload(const host::ClipboardItem& item, nlohmann::json form, std::optional<std::string> storedImage,
        PayloadDone done) const;

private:
    nlohmann::json source(const host::ClipboardItem& item) const;

    host::HTMLExperienceWindowController& m_controller;
    SiteIcons& m_siteIcons;
};

} // namespace clipboard
