#pragma once

#include "platform/StatusItem.h"

#include <string>

namespace platform::fake {

class FakeStatusItem final : public StatusItem {
public:
    void setImage(const std::string& iconName, bool badge) override
    {
        imageName = iconName;
        badged = badge;
        ++imageSets;
    }
    void setToolTip(const std::string& text) override { toolTip = text; }
    void setMenu(Menu newMenu) override
    {
        m_menu = std::move(newMenu);
        ++menuSets;
    }
    const Menu& menu() const override { return m_menu; }
    bool reportsMenuOpening() const override { return reportsOpening; }
    bool hasTray() const override { return trayShown; }

    // Acts like a person: opens the menu, then picks the item with this title
    // (a path "Sub/Item" reaches into submenus). False when there is none or it is disabled.
    void openMenu();
    bool choose(const std::string& titlePath);
    const MenuItem* find(const std::string& titlePath) const;

    std::string imageName;
    bool badged = false;
    std::string toolTip;
    bool reportsOpening = true;
    int imageSets = 0;
    int menuSets = 0;
    bool trayShown = true;

private:
    Menu m_menu;
};

} // namespace platform::fake
