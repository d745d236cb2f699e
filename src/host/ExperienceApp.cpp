#include "host/ExperienceApp.h"

#include <nlohmann/json.hpp>

namespace host {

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
    return {};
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

} // namespace host
