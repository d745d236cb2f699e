#include "connections/SettingsConnect.h"

#include "connections/AccountProvider.h"
#include "connections/Connections.h"
#include "connections/KnownServices.h"
#include "connections/MCPWebSignIn.h"
#include "connections/OAuthSignIn.h"
#include "connections/ParsedUrl.h"

namespace connections {

namespace {

constexpr const char* kBlank = " \t\n\r\v\f";

std::string joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

} // namespace

KeyDialogText keyDialogText(const AccountProvider& provider)
{
    return { "Connect " + provider.name,
        provider.tokenHelp.value_or("") + "\n\nIt's kept in this computer's keyring. Your apps never see it: only " + joined(provider.hosts, ", ")
            + " receives it. The service's own answers can still show it to an app." };
}

void connectKnownService(const Known& known, const KeyDialog& askForKey, ConnectDone done)
{
    if (known.mcp && parsedUrl(*known.mcp)) {
        MCPWeb::probe(*known.mcp, [done = std::move(done), known, address = *known.mcp](MCPWeb::ProbeOutcome outcome) {
            finishSettingsMCPConnect(outcome, done, known, address);
        });
        return;
    }
    auto provider = builtInProviders().find(known.id);
    if (provider == builtInProviders().end()) {
        done("unknown");
        return;
    }
    askForKey(keyDialogText(provider->second), [done = std::move(done), provider = provider->second](bool connect, const std::string& field) {
        answerSettingsKeyDialog(connect, field, done, provider);
    });
}

void finishSettingsMCPConnect(const MCPWeb::ProbeOutcome& outcome, ConnectDone done, const Known& known, const std::string& address)
{
    switch (outcome.kind) {
    case MCPWeb::ProbeOutcome::Kind::Failure:
        done(outcome.failure);
        return;
    case MCPWeb::ProbeOutcome::Kind::Open:
        Connections::saveConnection(MCPWebSignIn::serverProvider(known.id, address, known.name, std::nullopt), "");
        done(std::nullopt);
        return;
    case MCPWeb::ProbeOutcome::Kind::SignIn:
        break;
    }
    const auto& signIn = outcome.signIn;
    if (!signIn.registration) {
        done(known.name + " needs a key instead");
        return;
    }
    std::map<std::string, std::string> resource = { { "resource", signIn.resource } };
    OAuthSignIn::Start start;
    start.provider = MCPWebSignIn::serverProvider(known.id, address, known.name, signIn.token);
    start.authorizationURL = signIn.authorize;
    // The server's scopes are not asked for: the person grants what the server offers.
    start.authorizationParameters = resource;
    start.extraToken = resource;
    start.registration = MCPWebSignIn::registrationStep(signIn);
    if (!OAuthSignIn::startSignIn(std::move(start), done))
        done(OAuthSignIn::kCannotStart);
}

void answerSettingsKeyDialog(bool connect, const std::string& field, const ConnectDone& done, const AccountProvider& provider)
{
    auto first = field.find_first_not_of(kBlank);
    std::string key = first == std::string::npos ? "" : field.substr(first, field.find_last_not_of(kBlank) - first + 1);
    if (connect && !key.empty())
        Connections::saveConnection(provider, key);
    done(std::nullopt);
}

} // namespace connections
