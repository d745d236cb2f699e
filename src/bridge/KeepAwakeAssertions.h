#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace core {
class Environment;
}

namespace bridge {

// The held keep-awake assertions of the process, by a text key: one per app
// under its id (".trial" appended in a trial run), whether its background
// runner or the page's keepAwake made it. Released at quit, or when the
// environment goes.
class KeepAwakeAssertions {
public:
    explicit KeepAwakeAssertions(core::Environment& environment);
    ~KeepAwakeAssertions();
    KeepAwakeAssertions(const KeepAwakeAssertions&) = delete;
    KeepAwakeAssertions& operator=(const KeepAwakeAssertions&) = delete;
    static KeepAwakeAssertions& shared();

    // Releases the assertion held under the key, if any; answers whether one was.
    bool release(const std::string& key);
    // Releases every held assertion: the program is quitting.
    void releaseAll();
    // Holds a new assertion under the key for the reason `name` (releasing
    // one held there first), keeping the screen on too with Screen::On;
    // answers false, and holds nothing, when none could be made.
    enum class Screen { MaySleep, On };
    bool hold(const std::string& key, const std::string& name, Screen screen = Screen::MaySleep);
    bool isHeld(const std::string& key) const { return m_held.count(key) != 0; }

private:
    core::Environment& m_environment;
    std::map<std::string, std::uint32_t> m_held;
};

} // namespace bridge
