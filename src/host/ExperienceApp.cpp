#include "host/ExperienceApp.h"

#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/KindDefaults.h"
#include "registry/AppList.h"

#include <nlohmann/json.hpp>

namespace host {

namespace {

constexpr const char* kGeneralPurposeKind = "anything";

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

std::string ExperienceApp::name() const
{
    const auto* kind = registry::appKind(m_id);
    return kind ? kind->name : std::string();
}

std::string ExperienceApp::icon() const
{
    const auto* kind = registry::appKind(m_id);
    return kind ? kind->icon : std::string();
}

std::string ExperienceApp::pitch() const
{
    const auto* kind = registry::appKind(m_id);
    return kind ? kind->pitch : std::string();
}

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

std::vector<std::string> ExperienceApp::suggestedBuiltIns() const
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

bool ExperienceApp::handleCall(const std::string&, const nlohmann::json&, ZelkWebView*, BridgeReply)
{
    return false;
}

void ExperienceApp::pageWillLoad()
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

void ExperienceApp::beginTestSandbox()
{
}

void ExperienceApp::endTestSandbox()
{
}

void ExperienceApp::simulateCopy(const std::string&)
{
}

std::optional<std::string> ExperienceApp::commandForKeyEvent(const platform::MonitoredEvent&, bool, bool, bool) const
{
    return std::nullopt;
}

void ExperienceApp::previewPayload(std::int64_t, PreviewPayloadDone done) const
{
    done(std::nullopt);
}

bool ExperienceApp::hasItem(std::int64_t) const
{
    return false;
}

std::optional<SharedItem> ExperienceApp::itemDetails(std::int64_t) const
{
    return std::nullopt;
}

std::optional<std::string> ExperienceApp::itemFileURL(std::int64_t) const
{
    return std::nullopt;
}

std::optional<platform::DragItem> ExperienceApp::draggingItem(std::int64_t, ZelkWebView*) const
{
    return std::nullopt;
}

std::optional<StorageUsage> ExperienceApp::storageUsage() const
{
    return std::nullopt;
}

void ExperienceApp::clearAllData()
{
}

void ExperienceApp::performAction(const std::string&, std::int64_t, const nlohmann::json&)
{
}

std::optional<std::string> ExperienceApp::defaultShortcutLabel() const
{
    return std::nullopt;
}

std::string ExperienceApp::kind() const
{
    const auto* kind = registry::appKind(m_id);
    if (kind && kind->id != kGeneralPurposeKind)
        return kind->name;
    return AppNames::kNewAppTitle;
}

AppGuide ExperienceApp::guide() const
{
    const auto* kind = registry::appKind(m_id);
    return AppGuide::ofKind(kind ? kind->id : kGeneralPurposeKind);
}

} // namespace host
