#pragma once

#include "host/BridgeReply.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace bridge {
class BridgeDispatcher;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace connections {

struct AccountProvider;

// The page action "accounts": connect a service (a pasted key, the person's
// own OAuth sign-in, or a connection made earlier), list and forget the
// app's connections, and fetch with the key the host adds. A page never
// holds a key. While the builder test-drives the app nothing is asked or
// sent: the test log says what would have happened. Keeps no state; open
// alerts and sign-ins hold the reply. Main thread only.
class AccountsFamily {
public:
    static constexpr const char* kUsage = "accounts: connect, fetch, list or disconnect";
    static constexpr const char* kAccessOff = "accounts are off for this app: ask with `ACCESS: accounts — why`";
    // The made-up host the connect usage shows for a service of the page's own.
    static constexpr const char* kExampleHost = "api.example.com";
    static constexpr const char* kPastePlaceholder = "Paste it here";

    // Answers through `reply` exactly once, at once or after an alert or a sign-in.
    static void handleAccountsCall(const nlohmann::json& body, host::BridgeReply reply, host::HTMLExperienceWindowController& app);

    // Offers the app the first stored connection of the service. True when it
    // took the call over (granted, or an alert is open); false when the
    // person has none and a new connection follows.
    static bool askToReuseConnection(const std::string& providerId, const AccountProvider& provider, const nlohmann::json& body,
        const nlohmann::json& options, host::HTMLExperienceWindowController& app, const host::BridgeReply& reply);
    // The paste-a-key alert; its answer is stored, granted and answered.
    static void askForPastedKey(const AccountProvider& provider, const std::optional<std::string>& help,
        host::HTMLExperienceWindowController& app, const host::BridgeReply& reply);
};

void installAccountsFamily(bridge::BridgeDispatcher& dispatcher);

} // namespace connections
