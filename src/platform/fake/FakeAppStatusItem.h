#pragma once

#include "platform/AppStatusItem.h"

#include <string>
#include <vector>

namespace platform::fake {

// An app's tray item in memory, with hooks that act like a person.
class FakeAppStatusItem final : public AppStatusItem {
public:
    FakeAppStatusItem(std::string appId, std::vector<FakeAppStatusItem*>& shown);
    ~FakeAppStatusItem() override;

    void setTitle(const std::string& newTitle) override { title = newTitle; }
    void setImage(std::optional<StatusImage> newImage) override { image = std::move(newImage); }
    void setToolTip(const std::string& text) override { toolTip = text; }
    void setHasMenu(bool value) override { hasMenu = value; }
    void setMenuEntries(std::vector<StatusMenuEntry> newEntries) override { entries = std::move(newEntries); }

    // Opens the menu (which fills it) when there is one, else clicks the item at `point`.
    void click(std::optional<Point> point = std::nullopt);
    // Opens the menu and picks the first entry with this title; false when there is none.
    bool choose(const std::string& entryTitle);
    // The titles of the open menu, "-" for a separator.
    std::vector<std::string> entryTitles() const;

    const std::string appId;
    std::string title;
    std::optional<StatusImage> image;
    std::string toolTip;
    bool hasMenu = false;
    std::vector<StatusMenuEntry> entries;

private:
    std::vector<FakeAppStatusItem*>& m_shown;
};

} // namespace platform::fake
