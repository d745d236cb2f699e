#include "connections/MCPWeb.h"

#include "connections/JsonFields.h"
#include "connections/MCPMessages.h"
#include "connections/ParsedUrl.h"
#include "core/AsciiText.h"
#include "core/HttpClient.h"
#include "core/Identity.h"
#include "core/ParseJson.h"


#include <algorithm>
#include <cctype>
#include <memory>
#include <regex>

namespace connections {

namespace {

using nlohmann::json;

bool isHttps(const std::string& address)
{
    auto url = parsedUrl(address);
    return url && url->scheme() == "https";
}

// Scheme ("https" when none), "://", host and the port when the address names one.
std::string originOf(const core::Url& url)
{
    auto port = url.port();
    return url.scheme() + "://" + url.host().value_or("") + (port ? ":" + std::to_string(*port) : "");
}

bool sameOrigin(const std::string& a, const std::string& b)
{
    auto first = parsedUrl(a);
    auto second = parsedUrl(b);
    if (!first || !second)
        return false;
    return first->scheme() == second->scheme() && core::asciiLowered(first->host().value_or("")) == core::asciiLowered(second->host().value_or(""))
        && first->portOrDefault() == second->portOrDefault();
}

std::string withoutQueryAndFragment(const std::string& address)
{
    auto url = parsedUrl(address);
    if (!url)
        return address;
    url->setQuery(std::nullopt);
    url->setFragment(std::nullopt);
    return url->toString();
}

std::string hostOrIt(const std::string& address)
{
    auto url = parsedUrl(address);
    auto host = url ? url->host() : std::nullopt;
    return host ? *host : "it";
}

std::optional<std::vector<std::string>> textsIn(const json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_array() || !std::all_of(found->begin(), found->end(), [](const json& item) { return item.is_string(); }))
        return std::nullopt;
    return found->get<std::vector<std::string>>();
}

// Issuers name the same server whether or not a bare origin ends in "/".
bool sameIssuer(std::string a, std::string b)
{
    if (a.ends_with('/'))
        a.pop_back();
    if (b.ends_with('/'))
        b.pop_back();
    return a == b;
}

std::string plainText(const json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

void fetchIssuerDocument(const std::string& address, const std::string& issuer, MCPWeb::DocumentDone done)
{
    MCPWeb::fetchJSON(address, [issuer, done = std::move(done)](std::optional<json> document) {
        if (document && !sameIssuer(textIn(*document, "issuer").value_or(""), issuer))
            document.reset();
        done(std::move(document));
    });
}

void discover(const std::string& serverAddress, const std::string& wwwAuthenticate, MCPWeb::ProbeDone done)
{
    auto withResourceMetadata = [serverAddress, done = std::move(done)](std::optional<json> resourceMetadata) {
        std::string issuer;
        if (auto servers = resourceMetadata ? textsIn(*resourceMetadata, "authorization_servers") : std::nullopt; servers && !servers->empty())
            issuer = servers->front();
        else if (auto server = parsedUrl(serverAddress))
            issuer = originOf(*server);
        MCPWeb::authorizationServerMetadata(issuer, [serverAddress, resourceMetadata, done](std::optional<json> metadata) {
            MCPWeb::ProbeOutcome outcome;
            auto authorize = metadata ? textIn(*metadata, "authorization_endpoint") : std::nullopt;
            auto token = metadata ? textIn(*metadata, "token_endpoint") : std::nullopt;
            // Where the browser and the tokens go must be https.
            if (!authorize || !token || !isHttps(*authorize) || !isHttps(*token)) {
                outcome.failure = hostOrIt(serverAddress) + " doesn't say how to sign in";
                done(std::move(outcome));
                return;
            }
            outcome.kind = MCPWeb::ProbeOutcome::Kind::SignIn;
            auto& signIn = outcome.signIn;
            signIn.authorize = *authorize;
            signIn.token = *token;
            if (auto registration = textIn(*metadata, "registration_endpoint"); registration && isHttps(*registration))
                signIn.registration = registration;
            signIn.methods = textsIn(*metadata, "token_endpoint_auth_methods_supported").value_or(std::vector<std::string> {});
            if (resourceMetadata) {
                signIn.scopes = textsIn(*resourceMetadata, "scopes_supported").value_or(std::vector<std::string> {});
                signIn.name = textIn(*resourceMetadata, "resource_name");
            }
            // A resource on another origin would have the token made for another server.
            auto resource = resourceMetadata ? textIn(*resourceMetadata, "resource") : std::nullopt;
            signIn.resource = resource && sameOrigin(*resource, serverAddress) ? *resource : withoutQueryAndFragment(serverAddress);
            done(std::move(outcome));
        });
    };
    auto address = MCPWeb::resourceMetadataAddress(wwwAuthenticate, serverAddress);
    if (!address || !parsedUrl(*address)) {
        withResourceMetadata(std::nullopt);
        return;
    }
    MCPWeb::fetchJSON(*address, std::move(withResourceMetadata));
}

} // namespace

std::string MCPWeb::authenticationMethod(const std::vector<std::string>& methods)
{
    auto offers = [&methods](const char* method) { return std::find(methods.begin(), methods.end(), method) != methods.end(); };
    if (methods.empty() || offers("none"))
        return "none";
    if (offers("client_secret_post"))
        return "client_secret_post";
    return methods.front();
}

std::optional<std::string> MCPWeb::resourceMetadataAddress(const std::string& wwwAuthenticate, const std::string& serverAddress)
{
    static const std::regex quoted("resource_metadata=\"([^\"]+)\"");
    if (std::smatch match; std::regex_search(wwwAuthenticate, match, quoted))
        return match[1].str();
    auto url = parsedUrl(serverAddress);
    if (!url)
        return std::nullopt;
    auto path = url->path();
    if (path == "/")
        path.clear();
    while (path.ends_with('/'))
        path.pop_back();
    if (!url->setPath("/.well-known/oauth-protected-resource" + path))
        return std::nullopt;
    url->setQuery(std::nullopt);
    url->setFragment(std::nullopt);
    return url->toString();
}

void MCPWeb::fetchJSON(const std::string& address, DocumentDone done)
{
    if (!isHttps(address)) {
        done(std::nullopt);
        return;
    }
    core::HttpRequest request;
    request.url = address;
    request.idleTimeout = kRequestTimeLimit;
    request.maxBodyBytes = kDocumentByteLimit;
    core::HttpClient::shared().send(std::move(request), [done = std::move(done)](core::HttpResponse response) {
        if (response.status == 0 || response.status > 299 || response.body.empty()) {
            done(std::nullopt);
            return;
        }
        auto parsed = core::parseJson(response.body);
        if (!parsed.has_value() || !parsed.value().is_object()) {
            done(std::nullopt);
            return;
        }
        done(std::move(parsed).value());
    });
}

void MCPWeb::authorizationServerMetadata(const std::string& issuer, DocumentDone done)
{
    auto url = parsedUrl(issuer);
    if (!url) {
        done(std::nullopt);
        return;
    }
    auto origin = originOf(*url);
    auto path = url->path();
    if (path == "/")
        path.clear();
    auto openID = origin + path + "/.well-known/openid-configuration";
    fetchIssuerDocument(origin + "/.well-known/oauth-authorization-server" + path, issuer,
        [issuer, openID, done = std::move(done)](std::optional<json> document) {
            if (document)
                done(std::move(document));
            else
                fetchIssuerDocument(openID, issuer, done);
        });
}

void MCPWeb::probe(const std::string& serverAddress, ProbeDone done)
{
    core::HttpRequest request;
    request.method = "POST";
    request.url = serverAddress;
    request.idleTimeout = kRequestTimeLimit;
    request.maxBodyBytes = kDocumentByteLimit;
    request.headers = { { "Content-Type", "application/json" }, { "Accept", "application/json, text/event-stream" } };
    request.body = MCPMessages::initializeMessage(0).dump();
    core::HttpClient::shared().send(std::move(request), [serverAddress, done = std::move(done)](core::HttpResponse response) {
        ProbeOutcome outcome;
        if (response.status == 0) {
            outcome.failure = hostOrIt(serverAddress) + " didn't answer: " + response.error;
        } else if (response.status >= 200 && response.status <= 299) {
            outcome.kind = ProbeOutcome::Kind::Open;
        } else if (response.status == 401) {
            discover(serverAddress, response.header("www-authenticate"), done);
            return;
        } else {
            outcome.failure = serverAddress + " isn't an MCP server (" + std::to_string(response.status) + ")";
        }
        done(std::move(outcome));
    });
}

void MCPWeb::registerClient(const std::string& registrationAddress, const std::string& redirect, const std::vector<std::string>& methods,
    OAuthSignIn::Registered done)
{
    if (!isHttps(registrationAddress)) {
        done({ std::nullopt, std::nullopt, "no registration address" });
        return;
    }
    auto method = authenticationMethod(methods);
    // A signed client assertion needs a key pair this program doesn't keep.
    if (method == "private_key_jwt") {
        done({ std::nullopt, std::nullopt, "the registration failed: it asks for a signed client key" });
        return;
    }
    core::HttpRequest request;
    request.method = "POST";
    request.url = registrationAddress;
    request.idleTimeout = kRequestTimeLimit;
    request.maxBodyBytes = kDocumentByteLimit;
    request.headers = { { "Content-Type", "application/json" } };
    request.body = json {
        { "client_name", core::Identity::shared().appDisplayName() },
        { "redirect_uris", { redirect } },
        { "grant_types", { "authorization_code", "refresh_token" } },
        { "response_types", { "code" } },
        { "token_endpoint_auth_method", method },
    }.dump();
    core::HttpClient::shared().send(std::move(request), [method, done = std::move(done)](core::HttpResponse response) {
        auto parsed = response.body.empty() ? core::Result<json>(core::Error("")) : core::parseJson(response.body);
        if (!parsed.has_value() || !parsed.value().is_object()) {
            done({ std::nullopt, std::nullopt, "the registration didn't answer: " + response.error });
            return;
        }
        const auto& answer = parsed.value();
        if (auto clientId = textIn(answer, "client_id")) {
            // The server may settle on another method than the one asked for.
            auto settled = textIn(answer, "token_endpoint_auth_method").value_or(method);
            done({ clientId, textIn(answer, "client_secret"), std::nullopt, settled == "client_secret_basic" });
            return;
        }
        std::string reason = "no client id";
        if (auto description = answer.find("error_description"); description != answer.end())
            reason = plainText(*description);
        else if (auto error = answer.find("error"); error != answer.end())
            reason = plainText(*error);
        done({ std::nullopt, std::nullopt, "the registration failed: " + reason });
    });
}

} // namespace connections
