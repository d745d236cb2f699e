#include "connections/Connections.h"

#include "core/Environment.h"
#include "core/Log.h"
#include "core/ParseJson.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/Keychain.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

namespace connections {

namespace {

// The connection of the service that already holds the older record's token
// (a missing token matches a missing one).
std::optional<std::string> connectionWithSameToken(const std::string& serviceId, const nlohmann::json& older)
{
    auto token = Connections::tokenOf(older);
    for (const auto& id : Connections::connectionIdsOfService(serviceId)) {
        auto record = Connections::loadConnectionRecord(id);
        if (record && Connections::tokenOf(*record) == token)
            return id;
    }
    return std::nullopt;
}

} // namespace

void Connections::migrateAppAccountsToConnections()
{
    auto& environment = core::env();
    // A trial run keeps apart from the person's credentials: the older items
    // stay where they are for the next ordinary run.
    if (environment.defaults().isTrialRun())
        return;
    auto& keychain = environment.platform().keychain();
    const auto connectionsService = connectionsKeychainService();
    for (auto* app : host::AppControllers::shared().allAppControllers()) {
        const auto olderService = appAccountsKeychainService(app->appId());
        auto names = keychain.accounts(olderService);
        if (names.empty())
            continue;
        auto grants = appConnectionGrants(*app);
        std::vector<std::string> moved;
        for (const auto& serviceId : names) {
            auto text = keychain.get(serviceId, olderService);
            if (!text)
                continue;
            auto older = core::parseJson(*text);
            if (!older.has_value() || !older.value().is_object())
                continue;
            auto connectionId = connectionWithSameToken(serviceId, older.value());
            if (!connectionId) {
                // The older item goes only once its copy reads back whole;
                // otherwise it stays, ungranted, for the next launch.
                auto id = newConnectionId(serviceId);
                if (!keychain.set(id, *text, connectionsService) || keychain.get(id, connectionsService) != text) {
                    core::logLine("Orvane connections: the keyring did not keep a copy of " + serviceId + "; it stays where it was");
                    continue;
                }
                connectionId = id;
            }
            grants[serviceId] = *connectionId;
            moved.push_back(serviceId);
        }
        writeAppConnectionGrants(*app, grants);
        for (const auto& serviceId : moved)
            keychain.remove(serviceId, olderService);
        core::logLine("Orvane connections: " + std::to_string(names.size()) + " moved from "
            + host::AppNames(app->appId(), app->folder()).appName());
    }
}

} // namespace connections
