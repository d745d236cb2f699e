#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// The state of a builder test that drives an app: whether one runs, the
// lines it logged and the program it pretends the app works for.
class TestDrive {
public:
    // What a test pretends is in front when it names nothing.
    static constexpr const char* kDefaultTarget = "TextEdit";

    bool isTesting() const { return m_isTesting; }
    void setTesting(bool testing)
    {
        if (testing && !m_isTesting) {
            ++m_run;
            m_clipboard.reset();
        }
        m_isTesting = testing;
    }
    // The number of test runs begun so far.
    std::uint64_t run() const { return m_run; }
    const std::vector<std::string>& log() const { return m_log; }
    void appendLog(const std::string& line) { m_log.push_back(line); }
    const std::optional<std::string>& target() const { return m_target; }
    void setTarget(std::optional<std::string> target) { m_target = std::move(target); }

    // The text that stands for the clipboard during a test; a new test starts without one.
    const std::optional<std::string>& clipboard() const { return m_clipboard; }
    void setClipboard(std::optional<std::string> text) { m_clipboard = std::move(text); }

    // The program a page is told it works for while a test runs.
    std::string pageTarget() const { return m_target.value_or(kDefaultTarget); }

private:
    bool m_isTesting = false;
    std::uint64_t m_run = 0;
    std::vector<std::string> m_log;
    std::optional<std::string> m_target;
    std::optional<std::string> m_clipboard;
};

} // namespace host
