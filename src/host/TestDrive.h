#pragma once

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Timer.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// The state of a builder test that drives an app: whether one runs, the
// lines it logged, the program it pretends the app works for, the input it
// is delivering and the timer that ends a run left alone.
class TestDrive {
public:
    // What a test pretends is in front when it names nothing.
    static constexpr const char* kDefaultTarget = "TextEdit";
    // A run ends this long after the builder's last tool call.
    static constexpr std::chrono::seconds kExpiry { 60 };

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
    void clearLog() { m_log.clear(); }
    const std::optional<std::string>& target() const { return m_target; }
    void setTarget(std::optional<std::string> target) { m_target = std::move(target); }

    // The text that stands for the clipboard during a test; a new test starts without one.
    const std::optional<std::string>& clipboard() const { return m_clipboard; }
    void setClipboard(std::optional<std::string> text) { m_clipboard = std::move(text); }

    // What the run pretended to launch.
    const std::vector<std::string>& launched() const { return m_launched; }
    void appendLaunched(const std::string& what) { m_launched.push_back(what); }
    void clearLaunched() { m_launched.clear(); }
    // The app is tried without the apps it would talk to.
    bool isAlone() const { return m_alone; }
    void setAlone(bool alone) { m_alone = alone; }

    // Key, click and script runs in flight; a run that finishes does not end
    // a test another run still drives.
    int driving() const { return m_driving; }
    void beginDriving() { ++m_driving; }
    void endDriving()
    {
        if (m_driving > 0)
            --m_driving;
    }
    // When the last synthetic key or click went to the page.
    const std::optional<core::TimePoint>& lastPress() const { return m_lastPress; }
    void notePress(core::TimePoint when) { m_lastPress = when; }
    void forgetPress() { m_lastPress.reset(); }

    // The one pending expiry: arming again replaces it.
    void armExpiry(core::Task expired) { m_expiry.startSingleShot(kExpiry, std::move(expired)); }
    void cancelExpiry() { m_expiry.invalidate(); }
    bool expiryArmed() const { return m_expiry.isValid(); }

    // The program the page is told it works for while a test runs.
    std::string pageTarget() const { return m_target.value_or(kDefaultTarget); }

private:
    bool m_isTesting = false;
    std::uint64_t m_run = 0;
    std::vector<std::string> m_log;
    std::optional<std::string> m_target;
    std::optional<std::string> m_clipboard;
    std::vector<std::string> m_launched;
    bool m_alone = false;
    int m_driving = 0;
    std::optional<core::TimePoint> m_lastPress;
    core::Timer m_expiry { core::env().loop() };
};

} // namespace host
