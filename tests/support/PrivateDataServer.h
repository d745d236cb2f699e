#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

typedef struct _GSubprocess GSubprocess;

namespace test {

// The desktop's data server (calendars, task lists, address books) for one
// test process, on a D-Bus session of its own: a temporary HOME with its XDG
// folders, and a private bus daemon that starts the server's services when
// they are first asked for. The person's own HOME and session bus are never
// touched. Write the stores' files first, then start(); from then on this
// process (and what it starts) uses the private HOME and bus, until the
// fixture is gone. Every process of the session ends with it. Start it
// before anything in the process opens the session bus: GLib keeps the first
// connection it made.
class PrivateDataServer {
public:
    PrivateDataServer();
    ~PrivateDataServer();
    PrivateDataServer(const PrivateDataServer&) = delete;
    PrivateDataServer& operator=(const PrivateDataServer&) = delete;

    // $XDG_DATA_HOME/evolution: the local stores, e.g. "calendar/system/calendar.ics"
    // for the "Personal" calendar and "tasks/system/tasks.ics" for its task list.
    std::filesystem::path dataFolder() const;
    // A source of the registry: "<uid>.source" in its key-file form.
    void writeSource(const std::string& uid, const std::string& keyFile);
    void writeData(const std::string& relativePath, const std::string& text);

    // False when the bus daemon did not start.
    bool start();
    const std::string& busAddress() const { return m_address; }
    // The living processes that carry this fixture's HOME, the bus daemon included.
    std::vector<int> processIds() const;

private:
    void setVariable(const std::string& name, const std::string& value);
    void stop();

    std::filesystem::path m_root;
    std::string m_address;
    GSubprocess* m_bus = nullptr;
    std::map<std::string, std::optional<std::string>> m_saved;
};

} // namespace test
