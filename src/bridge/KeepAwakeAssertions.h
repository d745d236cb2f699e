#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace core {
class Environment;
}

namespace bridge {

// The held keep-awake assertions of the process, by a text key: the
// background runners' ("<app id>.switch") and those of other services under
// keys of their own. Released when the environment goes.
class KeepAwakeAssertions {
public:
    explicit KeepAwakeAssertions(core::Environment& environment);
    ~KeepAwakeAssertions();
    KeepAwakeAssertions(const KeepAwakeAssertions&) = delete;
    KeepAwakeAssertions& operator=(const KeepAwakeAssertions&) = delete;
    static KeepAwakeAssertions& shared();

    // Releases the assertion held under the key, if any; answers whether one was.
    bool release(const std::string& key);
    // Holds a new assertion under the key for the reason `name` (releasing
    // one held there first); answers false, and holds nothing, when none
    // could be made.
    bool hold(const std::string& key, const std::string& name);
    bool isHeld(const std::string& key) const { return m_held.count(key) != 0; }

private:
    core::Environment& m_environment;
    std::map<std::string, std::uint32_t> m_held;
};

} // namespace bridge
