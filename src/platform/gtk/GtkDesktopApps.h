#pragma once

#include "platform/DesktopApps.h"

namespace platform::gtk {

// GIO's desktop entries (the XDG data folders' applications/ and the
// mimeapps.list defaults), the windows of _NET_CLIENT_LIST for the running
// programs, xdg-email for mail, a GtkMenu for the menu and the desktop's
// settings program.
class GtkDesktopApps final : public DesktopApps {
public:
    std::optional<std::string> entryWithId(const std::string& id) const override;
    bool entryOpens(const std::string& entryId, const std::string& link) const override;
    std::optional<std::string> entryNamed(const std::string& name) const override;
    std::optional<std::string> entryName(const std::string& entryId) const override;
    std::vector<RunningApplication> runningApplications() const override;
    // Program icons: the entry's icon looked up in the default GTK icon theme.
    std::optional<std::string> entryIconPNG(const std::string& entryId, int pixels) const override;
    // The type's default in the mimeapps.list files, else GIO's first handler.
    std::optional<Entry> defaultEntryForType(const std::string& contentType) const override;
    // File icons: the content type's icon (the file's own type, else the type
    // its name suggests), else its family's generic icon.
    std::optional<std::string> fileIconPNG(const std::filesystem::path& file, int pixels) const override;
    bool openLink(const std::string& link) override;
    void openLinkWith(const std::string& link, const std::string& entryId, Opened done) override;
    void launchEntry(const std::string& entryId, Opened done) override;
    bool composeMail(const Mail& mail) override;
    void popUpMenu(WebView& view, Point point, Menu menu) override;
    // Desktop settings: gnome-control-center with the panel, when installed.
    bool openSystemSettings(const std::string& panel) override;
};

} // namespace platform::gtk
