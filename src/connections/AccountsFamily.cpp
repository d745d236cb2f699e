#include "connections/AccountsFamily.h"

#include "bridge/BridgeDispatcher.h"
#include "connections/AccountProvider.h"
#include "connections/AppAlerts.h"
#include "connections/Connections.h"
#include "connections/JsonFields.h"
#include "connections/OAuthSignIn.h"
#include "connections/ServiceRequests.h"
#include "core/AsciiText.h"
#include "core/Identity.h"
#include "core/IsoDate.h"
#include "core/Url.h"
#include "host/AppAlert.h"
#include "host/HTMLExperienceWindowController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <memory>

namespace connections {

namespace {

using nlohmann::json;

constexpr int kConnect = platform::kAlertFirstButton;
// What the app's reply gets when the app went away while the person was asked.
constexpr const char* kAppClosed = "the app closed";

void answer(const host::BridgeReply& reply, const json& result)
{
    reply(&result, nullptr);
}

void refuse(const host::BridgeReply& reply, const std::string& sentence)
{
    reply(nullptr, &sentence);
}

std::string joined(const std::vector<std::string>& items, const std::string& separator)
{
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

const std::string& displayName()
{
    return core::Identity::shared().appDisplayName();
}

json connected(const std::string& providerId, const AccountProvider& provider)
{
    return { { "provider", providerId }, { "name", provider.name } };
}

// The address in the absolute form requests send; none when it does not parse.
std::optional<std::string> absoluteAddress(const std::string& url)
{
    auto parsed = core::Url::parse(url);
    if (!parsed)
        return std::nullopt;
    return parsed->toString();
}

// A sign-in endpoint the code, verifier and secret may go to: https, or
// http to this computer.
bool isSignInEndpoint(const std::string& url)
{
    auto parsed = core::Url::parse(url);
    if (!parsed || !parsed->host())
        return false;
    const auto& scheme = parsed->scheme();
    auto host = core::asciiLowered(*parsed->host());
    return scheme == "https" || (scheme == "http" && (host == "127.0.0.1" || host == "localhost"));
}

void list(const host::BridgeReply& reply, host::HTMLExperienceWindowController& app)
{
    auto entries = json::array();
    // The grants come sorted by service id.
    for (const auto& [serviceId, connectionId] : Connections::appConnectionGrants(app)) {
        auto record = Connections::loadConnectionRecord(connectionId);
        if (!record)
            continue;
        json entry = { { "provider", serviceId } };
        auto name = textIn(objectIn(*record, "provider"), "name");
        entry["name"] = name.value_or(serviceId);
        if (auto since = record->find("since"); since != record->end() && since->is_number() && std::isfinite(since->get<double>())) {
            auto seconds = std::chrono::duration<double>(since->get<double>());
            entry["since"] = core::formatISO8601(std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(seconds)));
        }
        entries.push_back(std::move(entry));
    }
    answer(reply, entries);
}

void disconnect(const std::string& providerId, const host::BridgeReply& reply, host::HTMLExperienceWindowController& app)
{
    auto grants = Connections::appConnectionGrants(app);
    grants.erase(providerId);
    Connections::writeAppConnectionGrants(app, grants);
    answer(reply, true);
}

void signIn(const std::string& providerId, AccountProvider provider, const std::string& clientId, const json& options,
    host::HTMLExperienceWindowController& app, const host::BridgeReply& reply)
{
    // A page chooses no endpoints for a service we know: the code, the
    // verifier and the secret go only where that service signs in.
    std::optional<std::string> authorizeURL = provider.authorizeURL;
    std::optional<std::string> tokenURL = provider.tokenURL;
    bool builtIn = builtInProviders().contains(providerId);
    if (!builtIn && (!authorizeURL || !isSignInEndpoint(*authorizeURL) || !tokenURL || !isSignInEndpoint(*tokenURL))) {
        authorizeURL.reset();
        tokenURL.reset();
    }
    if (!authorizeURL || !tokenURL) {
        refuse(reply, provider.name + " has no sign-in: give a token instead (no clientId)");
        return;
    }

    OAuthSignIn::Start start;
    start.app = &app;
    start.clientId = clientId;
    start.clientSecret = textIn(options, "clientSecret");
    start.authorizationURL = *authorizeURL;
    if (auto scopes = options.find("scopes"); scopes != options.end() && scopes->is_array())
        for (const auto& scope : *scopes)
            if (scope.is_string())
                start.scopes.push_back(scope.get<std::string>());
    auto parameters = objectIn(options, "params");
    for (const auto& [name, value] : parameters.items())
        if (value.is_string())
            start.authorizationParameters[name] = value.get<std::string>();
    provider.tokenURL = tokenURL;
    start.provider = provider;
    auto done = [reply, providerId, provider](std::optional<std::string> failure) {
        if (failure)
            refuse(reply, *failure);
        else
            answer(reply, connected(providerId, provider));
    };
    if (!OAuthSignIn::startSignIn(std::move(start), done))
        refuse(reply, OAuthSignIn::kCannotStart);
}

void connect(const std::string& providerId, const json& body, const host::BridgeReply& reply, host::HTMLExperienceWindowController& app)
{
    auto options = objectIn(body, "options");
    auto provider = providerFromSpec(providerId, options);
    if (!provider) {
        refuse(reply, "connect(provider): one of " + joined(builtInProviderIds(), ", ") + ", or your own with {name, hosts: ['"
                + AccountsFamily::kExampleHost + "'], header, prefix, help}");
        return;
    }
    auto againOption = options.find("again");
    bool again = againOption != options.end() && againOption->is_boolean() && againOption->get<bool>();
    if (!again && Connections::connectionForApp(providerId, app)) {
        answer(reply, connected(providerId, *provider));
        return;
    }
    if (!app.isTesting() && !again && AccountsFamily::askToReuseConnection(providerId, *provider, body, options, app, reply))
        return;

    auto clientId = textIn(options, "clientId");
    if (app.isTesting()) {
        app.appendTestLog(clientId ? "sign in to " + provider->name + " (the person signs in in their browser)"
                                   : provider->name + " token (the person pastes it)");
        answer(reply, nullptr);
        return;
    }
    if (!clientId) {
        if (!provider->tokenHelp) {
            refuse(reply, provider->name + " needs a sign-in: connect('" + providerId
                    + "', {clientId, scopes}) with an OAuth app of the person's own (" + displayName() + " has none registered yet)");
            return;
        }
        AccountsFamily::askForPastedKey(*provider, textIn(options, "help"), app, reply);
        return;
    }
    signIn(providerId, *provider, *clientId, options, app, reply);
}

void fetch(const std::string& providerId, const json& body, const host::BridgeReply& reply, host::HTMLExperienceWindowController& app)
{
    if (!app.hasAccess("accounts")) {
        refuse(reply, AccountsFamily::kAccessOff);
        return;
    }
    auto record = Connections::connectionForApp(providerId, app);
    std::optional<AccountProvider> provider;
    if (record)
        if (auto stored = record->find("provider"); stored != record->end() && stored->is_object())
            provider = providerFromStored(*stored);
    if (!provider) {
        refuse(reply, providerId + " isn't connected: " + core::Identity::shared().bridgeAPIName() + ".accounts.connect('" + providerId
                + "') first (behind a button)");
        return;
    }

    auto url = textIn(body, "url");
    std::optional<std::string> address;
    if (url) {
        std::string marked = *url;
        const std::string placeholder = "{token}";
        for (auto at = marked.find(placeholder); at != std::string::npos; at = marked.find(placeholder, at + 5))
            marked.replace(at, placeholder.size(), "TOKEN");
        address = absoluteAddress(marked);
    }
    if (!address || !provider->allows(*address)) {
        refuse(reply, provider->refusal(address.value_or("")));
        return;
    }

    auto init = objectIn(body, "init");
    if (app.isTesting()) {
        app.appendTestLog(provider->name + ": " + textIn(init, "method").value_or("GET") + " " + *address);
        answer(reply, { { "status", 0 }, { "body", nullptr }, { "test", true } });
        return;
    }
    ServiceRequests::accountsFetch(app, providerId, *provider, *url, init, ServiceRequests::Attempt::First, reply);
}

} // namespace

void AccountsFamily::handleAccountsCall(const json& body, host::BridgeReply reply, host::HTMLExperienceWindowController& app)
{
    auto op = textIn(body, "op").value_or("");
    auto providerId = core::asciiLowered(textIn(body, "provider").value_or(""));
    if (op == "list")
        list(reply, app);
    else if (op == "disconnect")
        disconnect(providerId, reply, app);
    else if (op == "connect")
        connect(providerId, body, reply, app);
    else if (op == "fetch")
        fetch(providerId, body, reply, app);
    else
        refuse(reply, kUsage);
}

bool AccountsFamily::askToReuseConnection(const std::string& providerId, const AccountProvider& provider, const json& body,
    const json& options, host::HTMLExperienceWindowController& app, const host::BridgeReply& reply)
{
    auto ids = Connections::connectionIdsOfService(providerId);
    if (ids.empty())
        return false;
    auto connectionId = ids.front();
    if (Connections::connectionsWithoutAsking()) {
        Connections::grantConnection(providerId, connectionId, app);
        answer(reply, connected(providerId, provider));
        return true;
    }

    auto alert = AppAlerts::connectionAlert(app, connectionId);
    auto weakApp = app.weakPtr();
    host::AppAlert::present(app, std::move(alert), [weakApp, reply, providerId, provider, connectionId, body, options](const platform::AlertAnswer& alertAnswer) {
        Connections::useConnectionAnswer(alertAnswer.response, weakApp, providerId, connectionId, [&](int outcome) {
            if (outcome == 0) {
                answer(reply, connected(providerId, provider));
            } else if (outcome == 1) {
                auto* app = weakApp.get();
                if (!app) {
                    refuse(reply, kAppClosed);
                    return;
                }
                auto again = options;
                again["again"] = true;
                auto retried = body;
                retried["options"] = std::move(again);
                AccountsFamily::handleAccountsCall(retried, reply, *app);
            } else {
                refuse(reply, "the person didn't let this app use their " + provider.name + " connection");
            }
        });
    });
    return true;
}

void AccountsFamily::askForPastedKey(const AccountProvider& provider, const std::optional<std::string>& help,
    host::HTMLExperienceWindowController& app, const host::BridgeReply& reply)
{
    platform::AlertRequest alert;
    alert.message = AppAlerts::appName(app) + " wants to connect to " + provider.name;
    alert.informative = help.value_or(provider.tokenHelp.value_or("")) + "\n\nIt's kept in this computer's keyring. The app never sees it: only "
        + joined(provider.hosts, ", ") + " receives it. The service's own answers can still show it to the app.";
    alert.buttons = { "Connect", "Cancel" };
    platform::AlertAccessory field;
    field.fieldPlaceholder = kPastePlaceholder;
    field.fieldSecret = true;
    alert.accessory = field;

    host::AppAlert::present(app, std::move(alert), [weakApp = app.weakPtr(), reply, provider](const platform::AlertAnswer& alertAnswer) {
        const char* space = " \t\r\n\v\f";
        auto first = alertAnswer.field.find_first_not_of(space);
        auto key = first == std::string::npos ? std::string() : alertAnswer.field.substr(first, alertAnswer.field.find_last_not_of(space) - first + 1);
        std::optional<std::string> pasted;
        if (alertAnswer.response == kConnect && !key.empty())
            pasted = key;
        Connections::savePastedKey(pasted, weakApp, reply, provider, provider.id);
    });
}

void installAccountsFamily(bridge::BridgeDispatcher& dispatcher)
{
    dispatcher.claimActions(bridge::DispatchStep::Accounts, { "accounts" }, bridge::BridgeDispatcher::forAppCalls(AccountsFamily::handleAccountsCall));
}

} // namespace connections
