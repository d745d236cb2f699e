#pragma once

#include "core/EventLoop.h"
#include "core/Timer.h"
#include "core/WeakPtr.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace bridge {
class BridgeCall;
}

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace platform {
struct SampledColor;
}

namespace sys {

// The pages' colour picks. A pick holds the pointer and the keyboard, so a
// page may start one only on the person's behalf: right after their input in
// its app, input that came after the app's latest pick ended (the click or
// Escape that ended it is the pick's own). One runs at a time, and one left
// alone ends after kLimit, letting go of the pointer and keyboard. Main
// thread only.
class ColorPick {
public:
    static constexpr std::chrono::seconds kLimit { 20 };

    explicit ColorPick(core::Environment& environment);
    ColorPick(const ColorPick&) = delete;
    ColorPick& operator=(const ColorPick&) = delete;
    // The one of the current environment, made on first use.
    static ColorPick& shared();

    // Answers "#rrggbb", or null when the person cancelled, the limit passed
    // or no colour could be read; refuses while another pick runs or without
    // the person's input.
    void pickColor(const std::shared_ptr<bridge::BridgeCall>& call, host::HTMLExperienceWindowController& app);
    bool isPicking() const { return m_picking; }

private:
    void picked(const std::string& appId, const std::shared_ptr<bridge::BridgeCall>& call, std::optional<platform::SampledColor> color);

    core::Environment& m_environment;
    core::Timer m_limit;
    bool m_picking = false;
    // When each app's latest pick ended, by app id.
    std::map<std::string, core::TimePoint> m_endedAt;
    core::WeakPtrFactory<ColorPick> m_weakFactory { this };
};

} // namespace sys
