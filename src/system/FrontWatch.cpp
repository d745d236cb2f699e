#include "system/FrontWatch.h"

#include "bridge/ZelkAIFoundations.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/IsoDate.h"
#include "core/NumberText.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/ActiveWindowWatch.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/SessionActivity.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sys {

namespace {

nlohmann::json textOrNull(const std::optional<std::string>& text)
{
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

} // namespace

nlohmann::json FrontAppRecord::toJSON() const
{
    return { { "app", textOrNull(app) }, { "bundleId", textOrNull(bundleId) }, { "away", textOrNull(away) } };
}

FrontWatch::FrontWatch(core::Environment& environment)
    : m_environment(environment)
    , m_timer(environment.loop())
{
    const char* text = std::getenv("BRENTHAW_IDLE_SECONDS");
    m_idleAfter = idleSecondsFrom(text ? text : "");
}

FrontWatch::~FrontWatch()
{
    auto& platform = m_environment.platform();
    if (m_activeObserver)
        platform.activeWindowWatch().removeObserver(m_activeObserver);
    if (m_sleepObserver)
        platform.sessionActivity().removeSleepObserver(m_sleepObserver);
    if (m_lockObserver)
        platform.sessionActivity().removeLockObserver(m_lockObserver);
}

FrontWatch& FrontWatch::shared()
{
    return core::env().shared<FrontWatch>();
}

double FrontWatch::idleSecondsFrom(const std::string& text)
{
    auto number = core::parseDouble(text);
    if (!number || !std::isfinite(*number))
        return kDefaultIdleSeconds;
    return *number;
}

std::chrono::duration<double> FrontWatch::checkInterval(double idleAfter, bool idle)
{
    double seconds = std::min(std::max(idleAfter * 0.25, 1.0), 30.0);
    if (idle)
        seconds = std::min(seconds, 2.0);
    return std::chrono::duration<double>(seconds);
}

void FrontWatch::startFrontWatch()
{
    if (m_started)
        return;
    m_started = true;
    auto& platform = m_environment.platform();
    m_activeObserver = platform.activeWindowWatch().addObserver([this] { frontWatchTick(); });
    m_sleepObserver = platform.sessionActivity().addSleepObserver([this](platform::SessionActivity::Power power) {
        m_asleep = power == platform::SessionActivity::Power::WillSleep;
        frontWatchTick();
    });
    m_lockObserver = platform.sessionActivity().addLockObserver([this](platform::SessionActivity::ScreenLock lock) {
        m_locked = lock == platform::SessionActivity::ScreenLock::Locked;
        frontWatchTick();
    });
    scheduleFrontWatchTimer(checkInterval(m_idleAfter, false));
    m_last = frontAppRecord();
}

void FrontWatch::frontWatchTick()
{
    auto idleSeconds = m_environment.platform().sessionActivity().secondsSinceLastInput();
    if (m_asleep)
        m_away = "asleep";
    else if (m_locked)
        m_away = "locked";
    else if (idleSeconds && *idleSeconds >= m_idleAfter)
        m_away = "idle";
    else
        m_away.reset();
    scheduleFrontWatchTimer(checkInterval(m_idleAfter, m_away == "idle"));

    auto record = frontAppRecord();
    if (m_last && *m_last == record)
        return;
    m_last = record;
    auto detail = record.toJSON();
    detail["at"] = core::formatLocalISO8601(m_environment.loop().wallNow());

    std::vector<host::HTMLExperienceWindowController*> on;
    for (auto* controller : host::AppControllers::shared().allAppControllers())
        if (host::ExperienceSettings(controller->appId()).isAppOn())
            on.push_back(controller);
    sendFrontAppEvent(on, detail);
}

void FrontWatch::scheduleFrontWatchTimer(std::chrono::duration<double> interval)
{
    auto wanted = std::chrono::duration_cast<core::Duration>(interval);
    if (m_timer.isValid() && m_timer.interval() == wanted)
        return;
    m_timer.startRepeating(wanted, [this] { frontWatchTick(); });
}

std::optional<std::chrono::duration<double>> FrontWatch::timerInterval() const
{
    if (!m_timer.isValid())
        return std::nullopt;
    return std::chrono::duration<double>(m_timer.interval());
}

void FrontWatch::sendFrontAppEvent(const std::vector<host::HTMLExperienceWindowController*>& controllers,
    const nlohmann::json& detail)
{
    for (auto* controller : controllers)
        controller->sendAppEvent("frontApp", detail);
}

FrontAppRecord FrontWatch::frontAppRecord() const
{
    if (m_away)
        return { std::nullopt, std::nullopt, m_away };
    auto front = m_environment.platform().application().frontmostApplication();
    if (!front)
        return {};
    FrontAppRecord record { front->localizedName, front->bundleIdentifier, std::nullopt };
    if (front->isThisProgram) {
        if (!record.app)
            record.app = core::Identity::shared().appDisplayName();
        if (!record.bundleId && !core::Identity::shared().bundleIdentifier().empty())
            record.bundleId = core::Identity::shared().bundleIdentifier();
    }
    return record;
}

void installFrontWatch()
{
    bridge::ZelkAIFoundations::shared().addStartStep([] { FrontWatch::shared().startFrontWatch(); });
}

} // namespace sys
