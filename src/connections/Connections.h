#pragma once

#include "core/WeakPtr.h"
#include "host/BridgeReply.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace host {
class HTMLExperienceWindowController;
}

namespace connections {

struct AccountProvider;

// The person's credentials for outside services, one keyring item per
// connection, and the grants through which each app reaches some of them.
// Every call reads the keyring and the defaults afresh: nothing is cached.
// Main thread only; keyring calls wait for the keyring.
//
// A connection id is its service id ("github", or "mcp-" and a server's
// name) for the first connection of a service, then "github#2", "github#3"…
// An app's grants are its setting "connections": compact JSON, sorted keys,
// from service id to connection id.
class Connections {
public:
    // Posted with no object after a connection or an app's grants change.
    static constexpr const char* kConnectionsDidChange = "OrvaneConnectionsDidChange";
    // Whether apps may use an existing connection without asking the person.
    static constexpr const char* kWithoutAskingKey = "ConnectionsWithoutAsking";

    // What a sign-in adds to a token; each absent one is left out of the record.
    struct SignInExtras {
        std::optional<std::string> refresh;
        std::optional<std::chrono::system_clock::time_point> expires;
        std::optional<std::string> clientId;
        std::optional<std::string> clientSecret;
        // How the client authenticates to the token endpoint, when not in the
        // form: "client_secret_basic".
        std::optional<std::string> clientAuthMethod;
    };

    // Connection store.
    // "<bundle id>.connections", ".connections.trial" in a trial run.
    static std::string connectionsKeychainService();
    // The older per-app service: "<bundle id>.accounts.<app id>", the same in a trial run.
    static std::string appAccountsKeychainService(const std::string& appId);
    // The record; none when there is no item or its text is no JSON object.
    static std::optional<nlohmann::json> loadConnectionRecord(const std::string& connectionId);
    // The service's connection ids in plain text order (github#10 before github#2).
    static std::vector<std::string> connectionIdsOfService(const std::string& serviceId);
    // The first free id of the service; writes nothing.
    static std::string newConnectionId(const std::string& serviceId);
    // Stores a credential no app asked for, reusing the service's connection
    // that holds the same token; the record is written anew. None when the
    // keyring did not keep it.
    static std::optional<std::string> saveConnection(const AccountProvider& provider, const std::string& token,
        const SignInExtras& extras = {});
    // A record's "token" when it is text.
    static std::optional<std::string> tokenOf(const nlohmann::json& record);
    // The part before the first "#".
    static std::string connectionServiceId(const std::string& connectionId);
    // The stored provider's name ("GitHub (2)" for github#2), else the service id ("github (2)").
    static std::string connectionServiceName(const std::string& connectionId);

    // Grants.
    // Empty when the setting is absent or not a JSON object of strings only.
    static std::map<std::string, std::string> appConnectionGrants(const host::HTMLExperienceWindowController& app);
    static void writeAppConnectionGrants(const host::HTMLExperienceWindowController& app, const std::map<std::string, std::string>& grants);
    static void writeAppConnectionGrants(const std::string& appId, const std::map<std::string, std::string>& grants);
    // Makes the connection the app's one for the service, and switches the
    // app's own "accounts" on (and "mcp" for an "mcp-" service). A kind that
    // is off for every app stays off: the person's all-apps switch wins.
    static void grantConnection(const std::string& serviceId, const std::string& connectionId, const host::HTMLExperienceWindowController& app);
    // The record of the app's connection for the service; none without a grant or once the item is gone.
    static std::optional<nlohmann::json> connectionForApp(const std::string& serviceId, const host::HTMLExperienceWindowController& app);
    // The alert asking whether an app may use an existing connection:
    // 1000 (Allow) grants it while the app exists and answers 0; 1002 (Use
    // Another Account) answers 1; anything else 2.
    static void useConnectionAnswer(long response, const core::WeakPtr<host::HTMLExperienceWindowController>& app, const std::string& serviceId,
        const std::string& connectionId, const std::function<void(int)>& done);
    // Saves an app's sign-in tokens in the app's own connection for the
    // provider, or a new one. A sign-in grants it (switching access on); a
    // refresh only rewrites the record, so a kind the person switched off
    // stays off. False, and no grant, when the keyring did not keep the record.
    enum class TokensFrom { SignIn, Refresh };
    static bool storeSignInTokens(const AccountProvider& provider, const std::string& token, const SignInExtras& extras,
        const host::HTMLExperienceWindowController& app, TokensFrom from = TokensFrom::SignIn);
    // The paste-a-key alert's answer for an app: null without a key or once
    // the app is gone; {provider, name} once the key is kept and granted; a
    // sentence when the keyring did not keep it.
    static void savePastedKey(const std::optional<std::string>& key, const core::WeakPtr<host::HTMLExperienceWindowController>& app,
        const host::BridgeReply& reply, const AccountProvider& provider, const std::string& askedProviderId);
    // Names of the app's granted connections whose item exists, by service id.
    static std::vector<std::string> appConnectedServices(const host::HTMLExperienceWindowController& app);
    // The apps holding a grant that names the connection, in app-list order.
    static std::vector<host::HTMLExperienceWindowController*> appsUsingConnection(const std::string& connectionId);
    static bool connectionsWithoutAsking();
    static void setConnectionsWithoutAsking(bool on);

    // Removes the connection from every app's grants, then its item.
    static void disconnectConnection(const std::string& connectionId);
    // Forgets what the connections keep for a removed or cleared app: its
    // grants ("{}"), its own secrets, its local MCP servers (stopped) and its
    // web MCP clients. The connections stay in the store.
    static void forgetAppConnections(const std::string& appId);

    // The launch step: moves the items of the apps' older per-app services
    // into connections granted to those apps (ConnectionsMigration.cpp).
    static void migrateAppAccountsToConnections();

    // What the page is told when the keyring did not keep a pasted key.
    static constexpr const char* kKeyNotKept = "The keyring didn't keep the key.";

private:
    // Stores the record under the id; true once the keyring kept it.
    static bool storeRecord(const std::string& connectionId, const nlohmann::json& record);
    // The record of a credential: provider, token, since now and the extras given.
    static nlohmann::json newRecord(const AccountProvider& provider, const std::string& token, const SignInExtras& extras);
    // The app's own connection for the provider when its item still exists, else a new id.
    static std::string appsOwnConnectionId(const AccountProvider& provider, const host::HTMLExperienceWindowController& app);
    static void switchAccessOn(const std::string& kind, const host::HTMLExperienceWindowController& app);
};

} // namespace connections
