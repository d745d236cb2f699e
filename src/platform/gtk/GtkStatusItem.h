#pragma once

#include "platform/StatusItem.h"
#include "platform/gtk/GObjectPtr.h"

#include <filesystem>
#include <set>
#include <string>

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

// A GtkMenu of the items, shown; chosen items run their actions.
GtkWidget* buildMenu(const Menu& menu);

// The tray item, as a StatusNotifierItem with a D-Bus menu. The menu has no
// "about to open" signal, so owners set it again whenever it changes.
class GtkStatusItem final : public StatusItem {
public:
    GtkStatusItem(const std::string& id, std::filesystem::path iconFolder);
    ~GtkStatusItem() override;

    void setImage(const std::string& iconName, bool badge) override;
    void setToolTip(const std::string& text) override;
    void setMenu(Menu menu) override;
    const Menu& menu() const override { return m_menu; }
    bool reportsMenuOpening() const override { return false; }
    bool hasTray() const override;

private:
    void ensureIcons(const std::string& iconName);

    GObjectPtr<AppIndicator> m_indicator;
    std::filesystem::path m_iconFolder;
    Menu m_menu;
    std::set<std::string> m_drawn;
};

} // namespace platform::gtk
