#pragma once

#include "platform/AppStatusItem.h"
#include "platform/gtk/GObjectPtr.h"

#include <string>
#include <vector>

typedef struct _DbusmenuMenuitem DbusmenuMenuitem;
typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace platform::gtk {

// An app's tray item as a StatusNotifierItem of our own on the session bus,
// under a bus name of its own (so that watchers forget it when it goes), with
// a D-Bus menu that is filled in when a host is about to show it. It
// registers with the StatusNotifierWatcher whenever one is on the bus.
class GtkAppStatusItem final : public AppStatusItem {
public:
    explicit GtkAppStatusItem(std::string appId);
    ~GtkAppStatusItem() override;
    GtkAppStatusItem(const GtkAppStatusItem&) = delete;
    GtkAppStatusItem& operator=(const GtkAppStatusItem&) = delete;

    void setTitle(const std::string& title) override;
    void setImage(std::optional<StatusImage> image) override;
    void setToolTip(const std::string& text) override;
    void setHasMenu(bool hasMenu) override;
    void setMenuEntries(std::vector<StatusMenuEntry> entries) override;

    // The bus name the item answers under ("org.kde.StatusNotifierItem-<pid>-<n>").
    const std::string& busName() const { return m_busName; }

    // For the one item object on the bus, which hands each call to the item it is addressed to.
    struct Router;
    friend struct Router;

private:
    void emit(const char* signal, GVariant* parameters = nullptr);
    void registerWithWatcher();
    GVariant* property(const std::string& name) const;
    void activate(int x, int y);
    void aboutToShow();
    void entryActivated(size_t index);

    std::string m_appId;
    std::string m_busName;
    std::string m_menuPath;
    GDBusConnection* m_connection = nullptr;
    unsigned m_nameOwner = 0;
    unsigned m_watcherWatch = 0;
    bool m_nameAcquired = false;
    bool m_watcherPresent = false;

    std::string m_title;
    std::optional<StatusImage> m_image;
    std::string m_toolTip;
    bool m_hasMenu = false;
    std::vector<StatusMenuEntry> m_entries;
    GObjectPtr<DbusmenuServer> m_menuServer;
    GObjectPtr<DbusmenuMenuitem> m_menuRoot;
};

} // namespace platform::gtk
