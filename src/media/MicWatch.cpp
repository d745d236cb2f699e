#include "media/MicWatch.h"

#include "core/Environment.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/DesktopApps.h"
#include "platform/Platform.h"
#include "platform/ProcessTree.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <unistd.h>

namespace media {

MicWatch::MicWatch(core::Environment& environment)
    : m_environment(environment)
    , m_pending(environment.loop())
{
}

MicWatch::~MicWatch() = default;

MicWatch& MicWatch::shared()
{
    return core::env().shared<MicWatch>();
}

const std::map<std::string, std::string>& MicWatch::knownCallApps()
{
    // Packaged and sandboxed ids of the same program share its name.
    static const std::map<std::string, std::string> apps = {
        { "Zoom", "Zoom" },
        { "us.zoom.Zoom", "Zoom" },
        { "teams", "Microsoft Teams" },
        { "com.microsoft.Teams", "Microsoft Teams" },
        { "slack", "Slack" },
        { "com.slack.Slack", "Slack" },
        { "webex", "Webex" },
        { "google-chrome", "Google Chrome" },
        { "com.google.Chrome", "Google Chrome" },
        { "firefox", "Firefox" },
        { "firefox-esr", "Firefox" },
        { "org.mozilla.firefox", "Firefox" },
        { "microsoft-edge", "Microsoft Edge" },
        { "com.microsoft.Edge", "Microsoft Edge" },
        { "brave-browser", "Brave Browser" },
        { "com.brave.Browser", "Brave Browser" },
        { "discord", "Discord" },
        { "com.discordapp.Discord", "Discord" },
    };
    return apps;
}

std::string MicWatch::ownerBundleId(const std::string& id)
{
    const std::string* owner = nullptr;
    for (const auto& [key, name] : knownCallApps())
        if (id.size() > key.size() && id.compare(0, key.size(), key) == 0 && id[key.size()] == '.' && (!owner || key.size() > owner->size()))
            owner = &key;
    return owner ? *owner : id;
}

void MicWatch::startMicWatch()
{
    if (m_started)
        return;
    m_started = true;
    m_apps = appsUsingInput();
    if (m_streams)
        m_streams->watch([this] { scheduleRefresh(); });
}

void MicWatch::scheduleRefresh()
{
    m_pending.startSingleShot(kDebounce, [this] { refreshUsers(); });
}

void MicWatch::refreshUsers()
{
    auto users = appsUsingInput();
    if (users == m_apps)
        return;
    m_apps = std::move(users);
    nlohmann::json detail = { { "apps", usersJSON(m_apps) } };
    for (auto* controller : host::AppControllers::shared().allAppControllers()) {
        if (host::ExperienceSettings(controller->appId()).appSetting(host::ExperienceSettings::kOn) == "off")
            continue;
        if (!controller->hasAccess("microphone"))
            continue;
        controller->sendAppEvent("microphone", detail);
    }
}

std::vector<MicWatch::User> MicWatch::appsUsingInput()
{
    std::vector<User> users;
    if (!m_streams)
        return users;
    std::set<std::string> seen;
    for (const auto& stream : m_streams->list()) {
        auto user = appForStream(stream);
        if (user && seen.insert(user->bundleId).second)
            users.push_back(std::move(*user));
    }
    return users;
}

std::optional<MicWatch::User> MicWatch::appForStream(const platform::RecordingStreams::Stream& stream) const
{
    auto& apps = m_environment.platform().desktopApps();
    std::optional<std::string> desktopId;
    std::string binary = stream.binary;
    std::optional<int> top;
    if (stream.processId) {
        // This program's own streams and those of its web processes.
        if (platform::ProcessTree::descendsFrom(*stream.processId, static_cast<int>(::getpid())))
            return std::nullopt;
        // A helper stands for its program.
        top = platform::ProcessTree::topProcess(*stream.processId);
        desktopId = platform::ProcessTree::sandboxAppId(*top);
        if (binary.empty())
            if (auto program = platform::ProcessTree::programOf(*top))
                binary = std::filesystem::path(*program).filename().string();
    }
    if (!desktopId && !binary.empty())
        desktopId = apps.entryWithId(binary);
    if (!desktopId && !stream.applicationName.empty())
        desktopId = apps.entryNamed(stream.applicationName);
    std::string id;
    if (desktopId)
        id = *desktopId;
    else if (!binary.empty())
        id = binary;
    else if (top)
        id = "pid " + std::to_string(*top);
    else
        return std::nullopt;
    auto owner = ownerBundleId(id);
    auto known = knownCallApps().find(owner);
    std::string name;
    if (known != knownCallApps().end())
        name = known->second;
    else if (auto entryName = apps.entryName(owner))
        name = *entryName;
    else if (!stream.applicationName.empty())
        name = stream.applicationName;
    else if (!binary.empty())
        name = binary;
    else
        name = owner;
    return User { name, owner };
}

nlohmann::json MicWatch::usersJSON(const std::vector<User>& users)
{
    auto list = nlohmann::json::array();
    for (const auto& user : users)
        list.push_back({ { "app", user.app }, { "bundleId", user.bundleId } });
    return list;
}

} // namespace media
