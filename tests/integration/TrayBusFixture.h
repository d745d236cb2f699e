#pragma once

#include <glib.h>

#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GSubprocess GSubprocess;

namespace test {

// The session bus as a panel sees it: a StatusNotifierWatcher of the test's
// own and a connection apart from the program's, whose calls are answered
// while the GLib loop runs, so that this process's own tray items can answer.
class TrayBus {
public:
    static constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

    TrayBus() = default;
    ~TrayBus();
    TrayBus(const TrayBus&) = delete;
    TrayBus& operator=(const TrayBus&) = delete;

    // Connects and starts the watcher; the failure's sentence, or empty.
    std::string startTrayBus();

    // A call over the test's connection; null when it failed.
    GVariant* call(const std::string& name, const std::string& path, const char* interface, const char* method, GVariant* parameters);
    bool hasOwner(const char* name);
    // The items the watcher knows of.
    std::vector<std::string> registeredItems();
    // One property of a StatusNotifierItem, printed as GVariant text; "no answer" when none came.
    std::string property(const std::string& item, const char* name, const std::string& path = "/StatusNotifierItem");

    struct MenuEntry {
        int id = 0;
        std::string label; // "-" for a separator
        bool enabled = true;
    };
    // The entries under `parent` (0: the menu itself) once the tray has said it is about to show them.
    std::vector<MenuEntry> openMenu(const std::string& item, const std::string& menuPath, int parent = 0);
    // Clicks an entry; whether the item answered.
    bool click(const std::string& item, const std::string& menuPath, int id);

private:
    GDBusConnection* m_bus = nullptr;
    GSubprocess* m_watcher = nullptr;
};

} // namespace test
