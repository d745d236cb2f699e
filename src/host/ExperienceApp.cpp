#include "host/ExperienceApp.h"

#include "host/KindDefaults.h"
#include "registry/AppList.h"

#include <nlohmann/json.hpp>

namespace host {

namespace {

KindDefaults kindDefaults(const std::string& appId)
{
    const auto* kind = registry::appKind(appId);
    return kind ? KindDefaults::of(kind->id) : KindDefaults();
}

} // namespace

ExperienceApp::ExperienceApp(HTMLExperienceWindowController& controller, std::string id)
    : m_controller(controller)
    , m_id(std::move(id))
{
}

ExperienceApp::~ExperienceApp() = default;

std::string ExperienceApp::bridgeJS() const
{
    return {};
}

std::set<std::string> ExperienceApp::overlayActions() const
{
    return {};
}

DefaultFiles ExperienceApp::defaultFiles() const
{
    return kindDefaults(m_id).files;
}

std::string ExperienceApp::defaultMarker() const
{
    return kindDefaults(m_id).marker;
}

ShippedFingerprints ExperienceApp::shippedDefaults() const
{
    return {};
}

ExperienceApp::BuiltInFiles ExperienceApp::builtInFiles() const
{
    return {};
}

std::string ExperienceApp::defaultZelkJSON() const
{
    return kindDefaults(m_id).manifest;
}

nlohmann::json ExperienceApp::pageState() const
{
    return nlohmann::json::object();
}

bool ExperienceApp::handleBridgeCall(const std::string&, const nlohmann::json&, ZelkWebView*, BridgeReply)
{
    return false;
}

void ExperienceApp::pagesWillLoad()
{
}

bool ExperienceApp::hasContent() const
{
    return true;
}

void ExperienceApp::appDidStart()
{
}

void ExperienceApp::reloadItems()
{
}

void ExperienceApp::windowDidClose()
{
}

std::optional<std::string> ExperienceApp::keyCommand(const platform::MonitoredEvent&, bool, bool, bool) const
{
    return std::nullopt;
}

std::optional<std::string> ExperienceApp::defaultShortcutLabel() const
{
    return std::nullopt;
}

} // namespace host
