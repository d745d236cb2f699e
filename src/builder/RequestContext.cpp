#include "builder/RequestContext.h"

#include "bridge/PermissionAnswers.h"
#include "builder/ConnectorCatalog.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/ParseJson.h"
#include "core/Template.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/AppNames.h"
#include "host/AutomationTools.h"
#include "host/ExperienceApp.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ProvidedServices.h"
#include "platform/Application.h"
#include "platform/Keychain.h"
#include "platform/Platform.h"
#include "registry/AccessKinds.h"
#include "registry/Projects.h"
#include "registry/UnicodeText.h"
#include "registry/WindowStyle.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace builder {

using nlohmann::json;

namespace {

constexpr const char* kMailAccountsKey = "MailAccounts";
constexpr const char* kNoOffers = "nothing offered yet.";
constexpr const char* kNothingConnected = "nothing connected yet";

struct InstalledSources {
    explicit InstalledSources(core::Environment&)
        : sources(std::make_unique<RequestContextSources>())
    {
    }
    std::unique_ptr<RequestContextSources> sources;
};

std::string joined(const std::vector<std::string>& items, const std::string& separator)
{
    std::string text;
    for (size_t index = 0; index < items.size(); ++index)
        text += (index ? separator : "") + items[index];
    return text;
}

std::string kindList(const std::vector<std::pair<std::string, bool>>& access, bool on)
{
    std::vector<std::string> kinds;
    for (const auto& [kind, isOn] : access)
        if (isOn == on)
            kinds.push_back("`" + kind + "`");
    return kinds.empty() ? "none" : joined(kinds, ", ");
}

std::string cell(const PieceRow& row, const std::string& key)
{
    auto value = row.find(key);
    return value == row.end() ? std::string() : value->second;
}

std::string stringMember(const json& object, const char* key)
{
    auto value = object.find(key);
    return value != object.end() && value->is_string() ? value->get<std::string>() : std::string();
}

std::string appName(const host::HTMLExperienceWindowController& app)
{
    return host::AppNames(app.appId(), app.folder()).appName();
}

// The connection ids the app may use: the values of the JSON object kept
// under "connections" in its settings.
std::set<std::string> appConnectionGrants(const host::HTMLExperienceWindowController& app)
{
    std::set<std::string> granted;
    auto text = host::ExperienceSettings(app.appId()).appSetting(host::ExperienceSettings::kConnections);
    if (!text)
        return granted;
    auto grants = core::parseJson(*text);
    if (!grants.has_value() || !grants.value().is_object())
        return granted;
    for (const auto& [key, value] : grants.value().items())
        if (value.is_string())
            granted.insert(value.get<std::string>());
    return granted;
}

std::string permissionWord(bridge::PermissionState state)
{
    switch (state) {
    case bridge::PermissionState::Allowed:
        return "allowed";
    case bridge::PermissionState::NotAsked:
        return "not asked yet";
    case bridge::PermissionState::Refused:
        break;
    }
    return "refused";
}

} // namespace

RequestContextSources::~RequestContextSources() = default;

const RequestContextSources& RequestContextSources::shared()
{
    return *core::env().shared<InstalledSources>().sources;
}

void RequestContextSources::install(std::unique_ptr<RequestContextSources> sources)
{
    core::env().shared<InstalledSources>().sources = std::move(sources);
}

std::optional<std::string> RequestContextSources::connectionsKeychainService() const
{
    return std::nullopt;
}

std::optional<json> RequestContextSources::loadConnectionRecord(const std::string&) const
{
    return std::nullopt;
}

std::string RequestContextSources::connectionServiceName(const std::string& connectionId) const
{
    return connectionId.substr(0, connectionId.find('#'));
}

std::vector<McpServerConfig> RequestContextSources::mcpServerConfigs() const
{
    return {};
}

std::vector<json> RequestContextSources::readProvidedServices(const host::HTMLExperienceWindowController& app) const
{
    return host::ProvidedServices::readProvidedServices(app);
}

const ConnectorCatalog& RequestContextSources::connectorCatalog() const
{
    static const ConnectorCatalog none;
    return none;
}

std::string RequestContext::buildRequestContext(const std::optional<std::string>& language, const RequestContextSources& sources)
{
    auto& current = host::AppControllers::shared().currentAppController();
    host::ExperienceSettings settings(current.appId());
    const auto& tools = core::env().shared<host::AutomationTools>();
    std::vector<std::pair<std::string, bool>> access;
    for (const auto& entry : registry::AccessKinds::all())
        if (tools.offersAccess(entry.kind))
            access.emplace_back(entry.kind, settings.hasAccess(entry.kind));
    std::vector<PieceRow> pieces;
    if (auto project = registry::projectOfApp(current.appId()))
        for (const auto& piece : registry::projectPieces(*project))
            if (auto row = pieceRowFields(piece, *project))
                pieces.push_back(std::move(*row));
    return formatRequestContext(current.appFolderName(), pieces, current.hasAccess("internet"), current.hasAccess("screenshots"),
        access, otherAppsOffers(current, sources), macStateLines(current, sources), language);
}

std::string RequestContext::formatRequestContext(const std::string& folderName, const std::vector<PieceRow>& pieces, bool internet,
    bool screenshots, const std::vector<std::pair<std::string, bool>>& access, const std::vector<std::string>& offers,
    const std::vector<std::string>& haves, const std::optional<std::string>& language)
{
    auto onOff = [](bool on) { return std::string(on ? "on" : "off"); };
    std::vector<std::string> lines {
        "**Orvane now** (for this request; it replaces anything earlier in this conversation):",
        "- Internet: " + onOff(internet) + ". Screenshots: " + onOff(screenshots) + ".",
        "- Access on: " + kindList(access, true) + ". Off: " + kindList(access, false) + ".",
    };
    if (!folderName.empty()) {
        lines.push_back("- This project's pieces (the one open now is `" + folderName + "/`):");
        lines.push_back("  | Folder | Name | What it is | Opens as | On |");
        lines.push_back("  |---|---|---|---|---|");
        for (const auto& row : pieces)
            lines.push_back(piecesTableRow(row));
    }
    lines.push_back("- What other apps on this computer offer: " + (offers.empty() ? std::string(kNoOffers) : "\n" + joined(offers, "\n")));
    lines.push_back("- What the person already has: " + (haves.empty() ? std::string(kNothingConnected) + "." : "\n" + joined(haves, "\n")));
    if (language)
        lines.push_back("- The person writes in " + *language + ": reply in " + *language + ".");

    auto block = joined(lines, "\n");
    const auto& identity = core::Identity::shared();
    core::replaceAll(block, "{{brand}}", identity.appDisplayName());
    core::replaceAll(block, "{{scheme}}", identity.appURLScheme());
    core::replaceAll(block, "{{api}}", identity.bridgeAPIName());
    return block;
}

std::optional<PieceRow> RequestContext::pieceRowFields(const std::string& appId, const std::string& projectId)
{
    auto* controller = host::AppControllers::shared().appController(appId);
    if (!controller)
        return std::nullopt;
    auto folders = registry::projectAppFolders(projectId);
    auto folder = folders.find(appId);
    if (folder == folders.end())
        return std::nullopt;
    auto style = controller->style();
    return PieceRow {
        { "folder", folder->second },
        { "name", appName(*controller) },
        { "kind", controller->app().kind() },
        { "window", style == registry::WindowStyle::Flow ? "automation" : std::string(registry::styleName(style)) },
        { "on", host::ExperienceSettings(appId).isAppOn() ? "on" : "off" },
    };
}

std::string RequestContext::piecesTableRow(const PieceRow& row)
{
    auto folder = cell(row, "folder");
    std::vector<std::string> cells { folder.empty() ? std::string() : "`" + folder + "/`" };
    for (const char* key : { "name", "kind", "window", "on" })
        cells.push_back(cell(row, key));
    return "  | " + joined(cells, " | ") + " |";
}

std::vector<std::string> RequestContext::otherAppsOffers(const host::HTMLExperienceWindowController& current,
    const RequestContextSources& sources)
{
    std::vector<std::string> lines;
    for (auto* app : host::AppControllers::shared().allAppControllers()) {
        if (app == &current)
            continue;
        for (const auto& service : sources.readProvidedServices(*app))
            lines.push_back(offerLine(service, *app));
    }
    return lines;
}

std::string RequestContext::offerLine(const json& service, const host::HTMLExperienceWindowController& app)
{
    return offerLine(service, appName(app), host::ExperienceSettings(app.appId()).isAppOn());
}

std::string RequestContext::offerLine(const json& service, const std::string& appName, bool appOn)
{
    auto member = [&](const char* key) -> const json* {
        auto value = service.find(key);
        return value == service.end() ? nullptr : &*value;
    };
    auto changes = member("changes");
    return "- `" + stringMember(service, "name") + "` — " + appName + (appOn ? "" : " (off)") + ": "
        + stringMember(service, "description") + ". Input `" + shapeText(member("input")) + "` → `" + shapeText(member("output")) + "`"
        + (changes && changes->is_boolean() && changes->get<bool>() ? " (changes something)" : "");
}

std::string RequestContext::shapeText(const json* value)
{
    if (!value)
        return "{}";
    std::string text;
    try {
        text = value->dump();
    } catch (const json::exception&) {
        return "{}";
    }
    auto shown = registry::UnicodeText::prefix(text, kShapeCharacters);
    return shown.size() < text.size() ? shown + "…" : text;
}

std::vector<std::string> RequestContext::macStateLines(const host::HTMLExperienceWindowController& current,
    const RequestContextSources& sources)
{
    auto& environment = core::env();
    const auto& brand = core::Identity::shared().appDisplayName();
    std::vector<std::string> lines;

    std::vector<std::string> accounts;
    if (auto service = sources.connectionsKeychainService())
        accounts = environment.platform().keychain().accounts(*service);
    std::sort(accounts.begin(), accounts.end());
    auto granted = appConnectionGrants(current);
    std::vector<std::string> connections;
    for (const auto& account : accounts)
        connections.push_back(connectionLine(account, granted, sources));
    lines.push_back("- Connected to " + brand + ": " + (connections.empty() ? std::string(kNothingConnected) : joined(connections, "; ")) + ".");

    // Mail's accounts are read by script: without the script runner there is nothing to tell.
    auto mail = environment.defaults().value(kMailAccountsKey);
    if (!environment.shared<host::AutomationTools>().hasScriptRunner()) {
    } else if (!mail.is_array()) {
        lines.push_back("- This computer's Mail: not checked (Settings › Your computer › Mail says which accounts it has).");
    } else {
        std::vector<std::string> names;
        for (const auto& name : mail)
            if (name.is_string())
                names.push_back(name.get<std::string>());
        lines.push_back("- This computer's Mail: " + (names.empty() ? std::string("no accounts") : "accounts " + joined(names, ", ")) + ".");
    }

    std::vector<std::string> permissions;
    for (const char* kind : { "microphone", "camera", "calendar", "reminders", "contacts", "location", "screen" })
        permissions.push_back(std::string(kind) + " " + permissionWord(bridge::permissionStatus(kind)));
    permissions.push_back(std::string("accessibility ")
        + (environment.platform().application().isAccessibilityTrusted() ? "allowed" : "not allowed"));
    lines.push_back("- What this computer lets " + brand + " do: " + joined(permissions, ", ") + ".");

    std::vector<std::string> servers;
    for (const auto& server : sources.mcpServerConfigs())
        servers.push_back("`" + server.name + "` (" + server.from + (server.command ? "" : ", web: not usable yet") + ")");
    lines.push_back("- MCP servers on this computer: " + (servers.empty() ? std::string("none") : joined(servers, ", ")) + ".");
    return lines;
}

std::string RequestContext::connectionLine(const std::string& connectionId, const std::set<std::string>& granted,
    const RequestContextSources& sources)
{
    auto serviceId = connectionId.substr(0, connectionId.find('#'));
    auto name = sources.connectionServiceName(connectionId);
    std::optional<std::string> address;
    if (serviceId.starts_with("mcp-"))
        if (auto record = sources.loadConnectionRecord(connectionId); record && record->is_object())
            if (auto provider = record->find("provider"); provider != record->end() && provider->is_object())
                if (auto mcp = provider->find("mcp"); mcp != provider->end() && mcp->is_string())
                    address = mcp->get<std::string>();
    auto line = address ? name + " (web MCP `" + *address + "`, name `" + serviceId.substr(4) + "`)"
                        : name + " (`accounts` `" + serviceId + "`)";
    return granted.contains(connectionId) ? line + ", this app uses it" : line;
}

} // namespace builder
