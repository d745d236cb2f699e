#include "system/SystemFamilyFixture.h"

#include "bridge/BridgeDispatcher.h"
#include "host/AppAccessPolicy.h"
#include "host/ExperienceSettings.h"
#include "system/AppleScriptFamily.h"
#include "system/ShellFamily.h"
#include "system/ShortcutsFamily.h"
#include "support/LongestTurn.h"

#include <chrono>

using namespace std::chrono_literals;

namespace test {

namespace {

using Controller = host::HTMLExperienceWindowController;

struct SettingsAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
};

} // namespace

SystemFamilyFixture::SystemFamilyFixture()
{
    writeFile(folder() / "index.html", "<p>app</p>");
    bridge::installBridge();
    auto& dispatcher = bridge::BridgeDispatcher::shared();
    sys::installShortcutsFamily(dispatcher);
    sys::installShellFamily(dispatcher);
    sys::installAppleScriptFamily(dispatcher);
    host::HostServices::shared().setAccessPolicy(std::make_unique<SettingsAccess>());
    controller = std::make_unique<Controller>(folder(), Controller::Style::Window, kind, "sample");
    controller->clearWebCache();
    env.loop.runUntilIdle();
}

SystemFamilyFixture::~SystemFamilyFixture()
{
    host::HostServices::shared().setAccessPolicy(nullptr);
}

void SystemFamilyFixture::setAccess(const std::string& kind, bool on)
{
    host::ExperienceSettings("sample").setAppSetting(kind, on ? "on" : "");
}

nlohmann::json SystemFamilyFixture::post(const nlohmann::json& body)
{
    auto reply = fake(controller->webView()).postMessage("zelk", pageMessage(body, controller->webView().pageKey()));
    // The loop looks at the condition between its tasks.
    LongestTurn turns;
    std::chrono::milliseconds moved { 0 };
    bool came = env.loop.runUntil([&] {
        turns.look();
        if (!reply->answered && clockStep.count() > 0 && moved < 10s) {
            env.loop.advanceBy(clockStep);
            moved += clockStep;
        }
        return reply->answered;
    }, 30s);
    longestTurn = turns.longest();
    if (!came)
        return "no answer";
    joinAnswerParts(controller->webView(), *reply);
    return reply->resolved ? nlohmann::json::parse(reply->value) : nlohmann::json("refused: " + reply->value);
}

} // namespace test
