#include "connections/Connections.h"

#include "bridge/AppSecrets.h"
#include "connections/AccountProvider.h"
#include "connections/MCPClient.h"
#include "connections/MCPWebClient.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/NotificationCenter.h"
#include "core/ParseJson.h"
#include "core/UserDefaults.h"
#include "host/AccessSwitches.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/Keychain.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace connections {

namespace {

using nlohmann::json;

constexpr long kAllowResponse = 1000;
constexpr long kAnotherAccountResponse = 1002;

platform::Keychain& keychain()
{
    return core::env().platform().keychain();
}

void postConnectionsDidChange()
{
    core::env().notifications().post(Connections::kConnectionsDidChange);
}

std::string bundleOrDefault()
{
    const auto& bundle = core::Identity::shared().bundleIdentifier();
    return bundle.empty() ? std::string("Orvane") : bundle;
}

double secondsSince1970(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// Compact JSON; none when the value holds text that is not UTF-8.
std::optional<std::string> serialised(const json& value)
{
    try {
        return value.dump();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> Connections::tokenOf(const json& record)
{
    auto token = record.find("token");
    if (token == record.end() || !token->is_string())
        return std::nullopt;
    return token->get<std::string>();
}

std::string Connections::connectionsKeychainService()
{
    return bundleOrDefault() + (core::env().defaults().isTrialRun() ? ".connections.trial" : ".connections");
}

std::string Connections::appAccountsKeychainService(const std::string& appId)
{
    return bundleOrDefault() + ".accounts." + appId;
}

std::optional<json> Connections::loadConnectionRecord(const std::string& connectionId)
{
    auto text = keychain().get(connectionId, connectionsKeychainService());
    if (!text)
        return std::nullopt;
    auto record = core::parseJson(*text);
    if (!record.has_value() || !record.value().is_object())
        return std::nullopt;
    return std::move(record).value();
}

std::vector<std::string> Connections::connectionIdsOfService(const std::string& serviceId)
{
    std::vector<std::string> ids;
    for (auto& account : keychain().accounts(connectionsKeychainService()))
        if (connectionServiceId(account) == serviceId)
            ids.push_back(std::move(account));
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string Connections::newConnectionId(const std::string& serviceId)
{
    auto accounts = keychain().accounts(connectionsKeychainService());
    auto taken = [&accounts](const std::string& id) { return std::find(accounts.begin(), accounts.end(), id) != accounts.end(); };
    if (!taken(serviceId))
        return serviceId;
    for (int n = 2;; ++n) {
        auto id = serviceId + "#" + std::to_string(n);
        if (!taken(id))
            return id;
    }
}

json Connections::newRecord(const AccountProvider& provider, const std::string& token, const SignInExtras& extras)
{
    json record = { { "provider", providerDictionary(provider) }, { "token", token },
        { "since", secondsSince1970(std::chrono::system_clock::now()) } };
    if (extras.refresh)
        record["refresh"] = *extras.refresh;
    if (extras.expires)
        record["expires"] = secondsSince1970(*extras.expires);
    if (extras.clientId)
        record["clientId"] = *extras.clientId;
    if (extras.clientSecret)
        record["clientSecret"] = *extras.clientSecret;
    if (extras.clientAuthMethod)
        record["clientAuthMethod"] = *extras.clientAuthMethod;
    return record;
}

bool Connections::storeRecord(const std::string& connectionId, const json& record)
{
    auto text = serialised(record);
    return text && keychain().set(connectionId, *text, connectionsKeychainService());
}

std::optional<std::string> Connections::saveConnection(const AccountProvider& provider, const std::string& token, const SignInExtras& extras)
{
    std::optional<std::string> chosen;
    for (const auto& id : connectionIdsOfService(provider.id)) {
        auto record = loadConnectionRecord(id);
        if (record && tokenOf(*record) == token) {
            chosen = id;
            break;
        }
    }
    if (!chosen)
        chosen = newConnectionId(provider.id);
    // A keyring that did not keep the record (locked, or gone) saved nothing.
    if (!storeRecord(*chosen, newRecord(provider, token, extras)))
        return std::nullopt;
    postConnectionsDidChange();
    return chosen;
}

std::string Connections::connectionServiceId(const std::string& connectionId)
{
    return connectionId.substr(0, connectionId.find('#'));
}

std::string Connections::connectionServiceName(const std::string& connectionId)
{
    auto base = connectionServiceId(connectionId);
    if (auto record = loadConnectionRecord(connectionId)) {
        auto provider = record->find("provider");
        if (provider != record->end() && provider->is_object()) {
            auto name = provider->find("name");
            if (name != provider->end() && name->is_string())
                base = name->get<std::string>();
        }
    }
    auto mark = connectionId.find('#');
    return mark == std::string::npos ? base : base + " (" + connectionId.substr(mark + 1) + ")";
}

std::map<std::string, std::string> Connections::appConnectionGrants(const host::HTMLExperienceWindowController& app)
{
    auto text = host::ExperienceSettings(app.appId()).appSetting(host::ExperienceSettings::kConnections);
    if (!text)
        return {};
    auto grants = core::parseJson(*text);
    if (!grants.has_value() || !grants.value().is_object())
        return {};
    std::map<std::string, std::string> map;
    for (const auto& [serviceId, connectionId] : grants.value().items()) {
        if (!connectionId.is_string())
            return {};
        map[serviceId] = connectionId.get<std::string>();
    }
    return map;
}

void Connections::writeAppConnectionGrants(const host::HTMLExperienceWindowController& app, const std::map<std::string, std::string>& grants)
{
    writeAppConnectionGrants(app.appId(), grants);
}

void Connections::writeAppConnectionGrants(const std::string& appId, const std::map<std::string, std::string>& grants)
{
    // A std::map keeps the keys sorted, so equal grants give equal text.
    auto text = serialised(json(grants)).value_or("{}");
    host::ExperienceSettings settings(appId);
    bool changed = settings.appSetting(host::ExperienceSettings::kConnections) != text;
    settings.setAppSetting(host::ExperienceSettings::kConnections, text);
    // A web MCP client holds a session with the server of the connection it
    // was made for: with other grants it may not be the app's any more.
    if (changed)
        MCPWebClient::forgetWebClients(MCPClient::appKey(appId));
    postConnectionsDidChange();
}

void Connections::switchAccessOn(const std::string& kind, const host::HTMLExperienceWindowController& app)
{
    host::ExperienceSettings settings(app.appId());
    // Already on, or switched on by the app and off for every app by the
    // person: the all-apps switch is the person's and stays as it is.
    if (settings.appSetting(kind) == "on")
        return;
    settings.setAppSetting(kind, std::string("on"));
    auto& switches = host::AccessSwitches::shared();
    if (!switches.accessOffForAll(kind))
        switches.applyAccessChange(app.appId(), kind, true);
    core::env().notifications().post(host::ExperienceSettings::kAccessDidChange);
}

void Connections::grantConnection(const std::string& serviceId, const std::string& connectionId, const host::HTMLExperienceWindowController& app)
{
    auto grants = appConnectionGrants(app);
    grants[serviceId] = connectionId;
    writeAppConnectionGrants(app, grants);
    switchAccessOn("accounts", app);
    if (serviceId.starts_with("mcp-"))
        switchAccessOn("mcp", app);
}

std::optional<json> Connections::connectionForApp(const std::string& serviceId, const host::HTMLExperienceWindowController& app)
{
    auto grants = appConnectionGrants(app);
    auto found = grants.find(serviceId);
    if (found == grants.end())
        return std::nullopt;
    return loadConnectionRecord(found->second);
}

void Connections::useConnectionAnswer(long response, const core::WeakPtr<host::HTMLExperienceWindowController>& app,
    const std::string& serviceId, const std::string& connectionId, const std::function<void(int)>& done)
{
    if (response == kAllowResponse) {
        if (auto* controller = app.get())
            grantConnection(serviceId, connectionId, *controller);
        done(0);
    } else if (response == kAnotherAccountResponse) {
        done(1);
    } else {
        done(2);
    }
}

std::string Connections::appsOwnConnectionId(const AccountProvider& provider, const host::HTMLExperienceWindowController& app)
{
    auto grants = appConnectionGrants(app);
    auto found = grants.find(provider.id);
    if (found != grants.end() && loadConnectionRecord(found->second))
        return found->second;
    return newConnectionId(provider.id);
}

bool Connections::storeSignInTokens(const AccountProvider& provider, const std::string& token, const SignInExtras& extras,
    const host::HTMLExperienceWindowController& app, TokensFrom from)
{
    auto connectionId = appsOwnConnectionId(provider, app);
    // A grant to an id the keyring never kept would later name whatever
    // connection gets that id.
    if (!storeRecord(connectionId, newRecord(provider, token, extras)))
        return false;
    postConnectionsDidChange();
    if (from == TokensFrom::SignIn)
        grantConnection(provider.id, connectionId, app);
    return true;
}

void Connections::savePastedKey(const std::optional<std::string>& key, const core::WeakPtr<host::HTMLExperienceWindowController>& app,
    const host::BridgeReply& reply, const AccountProvider& provider, const std::string& askedProviderId)
{
    auto* controller = app.get();
    if (!controller || !key || key->empty()) {
        json none;
        reply(&none, nullptr);
        return;
    }
    auto connectionId = appsOwnConnectionId(provider, *controller);
    if (!storeRecord(connectionId, newRecord(provider, *key, {}))) {
        std::string sentence = kKeyNotKept;
        reply(nullptr, &sentence);
        return;
    }
    postConnectionsDidChange();
    grantConnection(provider.id, connectionId, *controller);
    json answer = { { "provider", askedProviderId }, { "name", provider.name } };
    reply(&answer, nullptr);
}

std::vector<std::string> Connections::appConnectedServices(const host::HTMLExperienceWindowController& app)
{
    std::vector<std::string> names;
    for (const auto& [serviceId, connectionId] : appConnectionGrants(app))
        if (loadConnectionRecord(connectionId))
            names.push_back(connectionServiceName(connectionId));
    return names;
}

std::vector<host::HTMLExperienceWindowController*> Connections::appsUsingConnection(const std::string& connectionId)
{
    std::vector<host::HTMLExperienceWindowController*> apps;
    for (auto* controller : host::AppControllers::shared().allAppControllers()) {
        auto grants = appConnectionGrants(*controller);
        if (std::any_of(grants.begin(), grants.end(), [&connectionId](const auto& grant) { return grant.second == connectionId; }))
            apps.push_back(controller);
    }
    return apps;
}

bool Connections::connectionsWithoutAsking()
{
    return core::env().defaults().boolean(kWithoutAskingKey);
}

void Connections::setConnectionsWithoutAsking(bool on)
{
    core::env().defaults().set(kWithoutAskingKey, on);
    postConnectionsDidChange();
}

void Connections::disconnectConnection(const std::string& connectionId)
{
    for (auto* app : appsUsingConnection(connectionId)) {
        auto grants = appConnectionGrants(*app);
        std::erase_if(grants, [&connectionId](const auto& grant) { return grant.second == connectionId; });
        writeAppConnectionGrants(*app, grants);
    }
    keychain().remove(connectionId, connectionsKeychainService());
    postConnectionsDidChange();
}

void Connections::forgetAppConnections(const std::string& appId)
{
    writeAppConnectionGrants(appId, {});
    keychain().removeAll(bridge::appSecretsService(appId));
    auto appKey = MCPClient::appKey(appId);
    MCPClient::stopMCPClients(appKey);
    MCPWebClient::forgetWebClients(appKey);
}

} // namespace connections
