#include "bridge/ZelkAIFoundations.h"

#include "bridge/AppSchedules.h"
#include "bridge/AppSecrets.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/Platform.h"
#include "platform/SessionActivity.h"

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace bridge {

namespace {

constexpr auto kTickInterval = 15s;

} // namespace

ZelkAIFoundations::ZelkAIFoundations(core::Environment& environment)
    : m_environment(environment)
    , m_timer(environment.loop())
{
}

ZelkAIFoundations::~ZelkAIFoundations()
{
    if (m_sleepObserver)
        m_environment.platform().sessionActivity().removeSleepObserver(m_sleepObserver);
}

ZelkAIFoundations& ZelkAIFoundations::shared()
{
    return core::env().shared<ZelkAIFoundations>();
}

void ZelkAIFoundations::startFoundations()
{
    if (m_started)
        return;
    m_started = true;
    m_timer.startRepeating(kTickInterval, [this] { foundationsTick(); });
    auto steps = m_startSteps;
    for (auto& step : steps)
        step();
    m_sleepObserver = m_environment.platform().sessionActivity().addSleepObserver([this](platform::SessionActivity::Power power) {
        if (power == platform::SessionActivity::Power::WillSleep) {
            sendToAllOnApps("sleep", nullptr);
        } else {
            sendToAllOnApps("wake", nullptr);
            foundationsTick();
        }
    });
}

void ZelkAIFoundations::addStartStep(std::function<void()> step)
{
    m_startSteps.push_back(step);
    if (m_started)
        step();
}

void ZelkAIFoundations::foundationsTick()
{
    double now = std::chrono::duration<double>(m_environment.loop().wallNow().time_since_epoch()).count();
    for (auto* controller : host::AppControllers::shared().allAppControllers())
        if (host::ExperienceSettings(controller->appId()).isAppOn())
            AppSchedules::fireDueSchedules(*controller, now);

    auto idleSeconds = m_environment.platform().sessionActivity().secondsSinceLastInput();
    if (!idleSeconds)
        return;
    if (*idleSeconds >= kIdleSeconds && !m_idle) {
        m_idle = true;
        sendToAllOnApps("idle", nullptr);
    } else if (*idleSeconds < kIdleSeconds && m_idle) {
        m_idle = false;
        sendToAllOnApps("active", nullptr);
    }
}

void ZelkAIFoundations::sendToAllOnApps(const std::string& name, const nlohmann::json& detail)
{
    for (auto* controller : host::AppControllers::shared().allAppControllers())
        if (host::ExperienceSettings(controller->appId()).isAppOn())
            controller->sendAppEvent(name, detail);
}

std::map<std::string, std::string>& ZelkAIFoundations::testRunSecrets(const host::HTMLExperienceWindowController& controller)
{
    auto& kept = m_testRunSecrets[appSecretsService(controller)];
    if (kept.run != controller.testRun()) {
        kept.run = controller.testRun();
        kept.secrets.clear();
    }
    return kept.secrets;
}

} // namespace bridge
