#pragma once

#include "platform/Application.h"
#include "platform/Menu.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class WebView;

// The programs installed on the desktop and the desktop's ways of handing
// things to them: links opened in the handler of their scheme or in a named
// program, a mail with a text or a file, and a menu of such choices at the
// pointer. Programs are named by their desktop entry's id without ".desktop".
class DesktopApps {
public:
    virtual ~DesktopApps() = default;

    // The id of the installed entry with this desktop id (given with or
    // without ".desktop"); none when there is no such entry.
    virtual std::optional<std::string> entryWithId(const std::string& id) const = 0;
    // The id of the first installed entry whose Name equals `name`, ignoring case.
    virtual std::optional<std::string> entryNamed(const std::string& name) const = 0;
    // The Name of the installed entry with this id; none when there is no such entry.
    virtual std::optional<std::string> entryName(const std::string& entryId) const = 0;
    // Whether the entry declares (in its MimeType) that it opens the link:
    // its scheme as x-scheme-handler/<scheme>, or for a file: link the
    // file's content type, as guessed from its name, or one it is a kind of.
    virtual bool entryOpens(const std::string& entryId, const std::string& link) const = 0;
    // Program icons: the entry's icon from the desktop's icon theme as PNG
    // bytes, `pixels` square; none when the entry or its icon is not found.
    virtual std::optional<std::string> entryIconPNG(const std::string& entryId, int pixels) const = 0;
    // The programs with a window on the desktop, in the window manager's order.
    virtual std::vector<RunningApplication> runningApplications() const = 0;

    // An installed entry: its id and its Name.
    struct Entry {
        std::string id;
        std::string name;
        bool operator==(const Entry&) const = default;
    };
    // The program the desktop opens a content type with ("inode/directory":
    // the file manager); none when it has none.
    virtual std::optional<Entry> defaultEntryForType(const std::string& contentType) const = 0;
    // File icons: the icon the desktop's theme shows for the file's content
    // type (guessed from its name when the file is gone) as PNG bytes,
    // `pixels` square; none when no icon could be drawn.
    virtual std::optional<std::string> fileIconPNG(const std::filesystem::path& file, int pixels) const = 0;

    // Opens the link in the handler the desktop has for its scheme; false when
    // nothing opened it.
    virtual bool openLink(const std::string& link) = 0;
    // Opens the link in the entry's program. `done` runs later on the main
    // loop, with the error's description when it failed.
    using Opened = std::function<void(std::optional<std::string> error)>;
    virtual void openLinkWith(const std::string& link, const std::string& entryId, Opened done) = 0;
    // Starts the entry's program. `done` runs later on the main loop, with
    // the error's description when it failed.
    virtual void launchEntry(const std::string& entryId, Opened done) = 0;

    // A new mail in the person's mail program, with the text as its body or
    // the file attached; false when no mail program could be started.
    struct Mail {
        std::optional<std::string> body;
        std::optional<std::filesystem::path> attachment;
    };
    virtual bool composeMail(const Mail& mail) = 0;

    // Shows the menu over the view, its corner at `point` (view coordinates,
    // origin top-left), below the point where it fits. A chosen item runs its
    // action; a dismissed menu does nothing.
    virtual void popUpMenu(WebView& view, Point point, Menu menu) = 0;

    // Desktop settings: opens the desktop's settings program at the named
    // panel; false when the desktop has no settings program.
    virtual bool openSystemSettings(const std::string& panel) = 0;
};

} // namespace platform
