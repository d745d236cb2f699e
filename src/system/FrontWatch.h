#pragma once

#include "core/Timer.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace sys {

// Who is in front: the front program's name and desktop id (none when there
// is no front program or it has none), or while the person is away neither
// and why ("asleep", "locked", "idle").
struct FrontAppRecord {
    std::optional<std::string> app;
    std::optional<std::string> bundleId;
    std::optional<std::string> away;
    bool operator==(const FrontAppRecord&) const = default;
    // {"app", "bundleId", "away"}, null for none.
    nlohmann::json toJSON() const;
};

// Follows which program is in front and whether the person is away (idle,
// screen locked, computer asleep), and tells every app that is on with the
// page event "frontApp" each time that changes. Started once, by the
// foundations' start and by a page asking for the front program; it then
// runs for the life of the environment. Main thread only.
class FrontWatch {
public:
    static constexpr double kDefaultIdleSeconds = 300;

    explicit FrontWatch(core::Environment& environment);
    ~FrontWatch();
    FrontWatch(const FrontWatch&) = delete;
    FrontWatch& operator=(const FrontWatch&) = delete;
    // The one watcher, made on first use.
    static FrontWatch& shared();

    // Seconds without input that count as idle, from the text of
    // BRENTHAW_IDLE_SECONDS: the number it spells, used unchanged, or 300 when
    // it spells none (NaN and infinities included).
    static double idleSecondsFrom(const std::string& text);
    // The check's interval: a quarter of the idle threshold, held between 1
    // and 30 s; at most 2 s while the person is idle.
    static std::chrono::duration<double> checkInterval(double idleAfter, bool idle);

    // Starts observing and checking; once. Nothing is sent at the start.
    void startFrontWatch();
    bool isStarted() const { return m_started; }
    // One check: who is in front, whether the person is away; a change goes to the apps that are on.
    void frontWatchTick();
    // Makes sure the check repeats at this interval; a timer already at it keeps its rhythm.
    void scheduleFrontWatchTimer(std::chrono::duration<double> interval);
    static void sendFrontAppEvent(const std::vector<host::HTMLExperienceWindowController*>& controllers,
        const nlohmann::json& detail);
    FrontAppRecord frontAppRecord() const;

    double idleAfter() const { return m_idleAfter; }
    std::optional<std::chrono::duration<double>> timerInterval() const;

private:
    core::Environment& m_environment;
    double m_idleAfter;
    bool m_started = false;
    std::optional<std::string> m_away;
    bool m_locked = false;
    bool m_asleep = false;
    std::optional<FrontAppRecord> m_last;
    core::Timer m_timer;
    std::uint64_t m_activeObserver = 0;
    std::uint64_t m_sleepObserver = 0;
    std::uint64_t m_lockObserver = 0;
};

// Starts the watcher with the foundations.
void installFrontWatch();

} // namespace sys
