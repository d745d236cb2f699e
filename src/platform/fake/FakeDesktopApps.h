#pragma once

#include "platform/DesktopApps.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::fake {

// Installed entries, running programs and handlers as the test sets them; it
// records what was opened, mailed and popped up. `choose` acts like the person
// picking an item of the menu shown last.
class FakeDesktopApps final : public DesktopApps {
public:
    std::optional<std::string> entryWithId(const std::string& id) const override
    {
        auto bare = id;
        if (bare.size() > 8 && bare.ends_with(".desktop"))
            bare.resize(bare.size() - 8);
        if (installed.count(bare))
            return bare;
        return std::nullopt;
    }
    std::optional<std::string> entryNamed(const std::string& name) const override
    {
        for (const auto& [id, entryName] : installed)
            if (lowered(entryName) == lowered(name))
                return id;
        return std::nullopt;
    }
    std::optional<std::string> entryName(const std::string& entryId) const override
    {
        auto found = installed.find(entryId);
        return found == installed.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::vector<RunningApplication> runningApplications() const override { return running; }
    // An installed entry opens a link whose scheme handler or file type (set
    // in `fileTypes`) it lists in `declared`.
    bool entryOpens(const std::string& entryId, const std::string& link) const override
    {
        auto types = declared.find(entryId);
        if (!installed.count(entryId) || types == declared.end())
            return false;
        auto colon = link.find(':');
        std::vector<std::string> wanted { "x-scheme-handler/" + lowered(link.substr(0, colon)) };
        if (auto file = fileTypes.find(link); file != fileTypes.end())
            wanted.push_back(file->second);
        for (const auto& type : types->second)
            for (const auto& one : wanted)
                if (type == one)
                    return true;
        return false;
    }
    // Entry id → the MimeType list of its entry; a file: link → its content type.
    std::map<std::string, std::vector<std::string>> declared;
    std::map<std::string, std::string> fileTypes;
    // Program icons: the bytes set in `icons` for an installed entry, whatever the size.
    std::optional<std::string> entryIconPNG(const std::string& entryId, int pixels) const override
    {
        iconSizes.push_back(pixels);
        auto icon = icons.find(entryId);
        if (!installed.count(entryId) || icon == icons.end())
            return std::nullopt;
        return icon->second;
    }
    // Entry id → PNG bytes; the sizes asked for, in order.
    std::map<std::string, std::string> icons;
    mutable std::vector<int> iconSizes;

    // The installed entry set in `defaultEntries` for the content type.
    std::optional<Entry> defaultEntryForType(const std::string& contentType) const override
    {
        auto found = defaultEntries.find(contentType);
        if (found == defaultEntries.end() || !installed.count(found->second))
            return std::nullopt;
        return Entry { found->second, installed.at(found->second) };
    }
    // Content type → entry id.
    std::map<std::string, std::string> defaultEntries;

    // File icons: `fileIcon` for any file while it is set; the files and sizes asked for.
    std::optional<std::string> fileIconPNG(const std::filesystem::path& file, int pixels) const override
    {
        fileIconRequests.push_back({ file, pixels });
        return fileIcon;
    }
    std::optional<std::string> fileIcon;
    mutable std::vector<std::pair<std::filesystem::path, int>> fileIconRequests;

    bool openLink(const std::string& link) override
    {
        opened.push_back({ link, std::nullopt });
        return opensLinks;
    }
    void openLinkWith(const std::string& link, const std::string& entryId, Opened done) override
    {
        opened.push_back({ link, entryId });
        pendingOpens.push_back(std::move(done));
    }
    // Recorded as an open of the empty link with the entry.
    void launchEntry(const std::string& entryId, Opened done) override { openLinkWith("", entryId, std::move(done)); }
    // Finishes the oldest open with a program, failed with `error` when given.
    void finishOpen(std::optional<std::string> error = std::nullopt)
    {
        auto done = std::move(pendingOpens.front());
        pendingOpens.erase(pendingOpens.begin());
        done(std::move(error));
    }

    bool composeMail(const Mail& mail) override
    {
        mails.push_back(mail);
        return true;
    }

    void popUpMenu(WebView& view, Point point, Menu menu) override { menus.push_back({ &view, point, std::move(menu) }); }
    // The titles of the menu shown last.
    std::vector<std::string> lastMenuTitles() const
    {
        std::vector<std::string> titles;
        for (const auto& item : menus.back().items)
            titles.push_back(item.title);
        return titles;
    }
    void choose(const std::string& title)
    {
        auto items = menus.back().items;
        for (const auto& item : items)
            if (item.title == title && item.action)
                item.action();
    }

    // Desktop settings: the panels asked for, opened while `hasSystemSettings`.
    bool openSystemSettings(const std::string& panel) override
    {
        settingsPanels.push_back(panel);
        return hasSystemSettings;
    }
    bool hasSystemSettings = true;
    std::vector<std::string> settingsPanels;

    struct Open {
        std::string link;
        std::optional<std::string> entryId;
        bool operator==(const Open&) const = default;
    };
    struct ShownMenu {
        WebView* view = nullptr;
        Point point;
        Menu items;
    };

    // Entry id → Name.
    std::map<std::string, std::string> installed;
    std::vector<RunningApplication> running;
    bool opensLinks = true;
    std::vector<Open> opened;
    std::vector<Opened> pendingOpens;
    std::vector<Mail> mails;
    std::vector<ShownMenu> menus;

private:
    static std::string lowered(std::string text)
    {
        for (auto& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
};

} // namespace platform::fake
