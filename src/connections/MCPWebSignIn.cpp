#include "connections/MCPWebSignIn.h"

#include "connections/AccountProvider.h"
#include "connections/Connections.h"
#include "connections/OAuthSignIn.h"
#include "connections/ParsedUrl.h"
#include "core/Identity.h"
#include "host/HTMLExperienceWindowController.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace connections {

namespace {

using nlohmann::json;

void answerError(const host::BridgeReply& reply, const std::string& sentence)
{
    reply(nullptr, &sentence);
}

void answerName(const host::BridgeReply& reply, const std::string& name)
{
    json answer = { { "name", name } };
    reply(&answer, nullptr);
}

std::vector<std::string> scopesOption(const json& options)
{
    auto found = options.is_object() ? options.find("scopes") : options.end();
    if (found == options.end() || !found->is_array() || !std::all_of(found->begin(), found->end(), [](const json& item) { return item.is_string(); }))
        return {};
    return found->get<std::vector<std::string>>();
}

std::optional<std::string> titleOption(const json& options)
{
    auto found = options.is_object() ? options.find("title") : options.end();
    return found != options.end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
}

} // namespace

std::string MCPWebSignIn::capitalised(const std::string& text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(text).toTitle(nullptr).toUTF8String(out);
    return out;
}

AccountProvider MCPWebSignIn::serverProvider(const std::string& serviceId, const std::string& address, const std::string& name,
    const std::optional<std::string>& tokenURL)
{
    auto url = parsedUrl(address);
    AccountProvider provider;
    provider.id = serviceId;
    provider.name = name;
    // The server's own port too: the key goes to that service alone.
    std::string host = url ? url->host().value_or("") : "";
    if (auto port = url ? url->port() : std::nullopt)
        host += ":" + std::to_string(*port);
    provider.hosts = { host };
    provider.header = "Authorization";
    provider.prefix = "Bearer ";
    provider.tokenURL = tokenURL;
    provider.mcp = address;
    return provider;
}

OAuthSignIn::RegistrationStep MCPWebSignIn::registrationStep(const MCPWeb::SignIn& signIn)
{
    return [registration = signIn.registration.value_or(""), methods = signIn.methods](const std::string& redirect,
               OAuthSignIn::Registered registered) { MCPWeb::registerClient(registration, redirect, methods, std::move(registered)); };
}

void MCPWebSignIn::signInToMCPServer(const MCPWeb::ProbeOutcome& outcome, Request request)
{
    auto* app = request.app.get();
    if (!app)
        return;
    const auto& reply = request.reply;
    switch (outcome.kind) {
    case MCPWeb::ProbeOutcome::Kind::Failure:
        answerError(reply, outcome.failure);
        return;
    case MCPWeb::ProbeOutcome::Kind::Open: {
        auto provider = serverProvider(request.serviceId, request.address, capitalised(request.name), std::nullopt);
        // A grant is made only once the keyring kept the record it names.
        if (!Connections::storeSignInTokens(provider, "", {}, *app)) {
            answerError(reply, Connections::kKeyNotKept);
            return;
        }
        answerName(reply, request.name);
        return;
    }
    case MCPWeb::ProbeOutcome::Kind::SignIn:
        break;
    }
    const auto& signIn = outcome.signIn;
    if (!signIn.registration) {
        answerError(reply,
            signIn.name.value_or(request.name) + " doesn't let apps register themselves: it needs an OAuth app of the person's own (connect with "
                + core::Identity::shared().bridgeAPIName() + ".accounts and its clientId), or a key");
        return;
    }
    auto title = titleOption(request.options).value_or(signIn.name.value_or(capitalised(request.name)));
    std::map<std::string, std::string> resource = { { "resource", signIn.resource } };

    OAuthSignIn::Start start;
    start.app = app;
    start.provider = serverProvider(request.serviceId, request.address, title, signIn.token);
    start.authorizationURL = signIn.authorize;
    start.scopes = scopesOption(request.options);
    start.authorizationParameters = resource;
    start.extraToken = resource;
    start.registration = registrationStep(signIn);
    // The sign-in has stored the tokens (and granted them while the app is there) when it reports nothing.
    auto done = [reply, name = request.name](std::optional<std::string> failure) {
        if (failure)
            answerError(reply, *failure);
        else
            answerName(reply, name);
    };
    if (!OAuthSignIn::startSignIn(std::move(start), std::move(done)))
        answerError(reply, OAuthSignIn::kCannotStart);
}

} // namespace connections
