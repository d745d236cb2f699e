#pragma once

#include "platform/LoginItem.h"

#include <filesystem>
#include <string>

namespace platform::gtk {

// An XDG autostart entry: ~/.config/autostart/<id>.desktop.
class XdgLoginItem final : public LoginItem {
public:
    XdgLoginItem(std::filesystem::path autostartFolder, std::string applicationId, std::string displayName,
        std::filesystem::path executable);

    Status status() const override;
    core::Result<void> registerItem() override;
    core::Result<void> unregisterItem() override;

    std::filesystem::path entryFile() const { return m_folder / (m_id + ".desktop"); }
    // The entry's text.
    std::string entryText() const;

private:
    std::filesystem::path m_folder;
    std::string m_id;
    std::string m_displayName;
    std::filesystem::path m_executable;
};

} // namespace platform::gtk
