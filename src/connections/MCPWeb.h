#pragma once

#include "connections/OAuthSignIn.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace connections {

// Whether a web MCP server needs sign-in, and where: its protected resource
// metadata (RFC 9728), then its authorization server's metadata (RFC 8414,
// else the OpenID configuration), condensed into a SignIn; and a client's
// registration with that authorization server (RFC 7591). Every address
// found on the way must be https. Nothing is kept between calls. Main
// thread only; completions run on the main loop.
class MCPWeb {
public:
    static constexpr std::chrono::seconds kRequestTimeLimit { 20 };
    // A metadata document or registration answer larger than this is no answer.
    static constexpr std::size_t kDocumentByteLimit = 1024 * 1024;

    // What a server needs for sign-in.
    struct SignIn {
        std::string authorize;
        std::string token;
        std::optional<std::string> registration; // none: no dynamic registration
        std::vector<std::string> methods; // the token endpoint's client authentication methods
        std::vector<std::string> scopes; // the protected resource's
        std::optional<std::string> name; // the protected resource's
        std::string resource; // its identifier, sent with the sign-in

        bool operator==(const SignIn&) const = default;
    };

    struct ProbeOutcome {
        enum class Kind { Failure, Open, SignIn };
        Kind kind = Kind::Failure;
        std::string failure;
        SignIn signIn;
    };
    using ProbeDone = std::function<void(ProbeOutcome)>;
    using DocumentDone = std::function<void(std::optional<nlohmann::json>)>;

    // Sends the server an initialize request without a token: a 2xx answer
    // means open, a 401 starts the discovery, anything else is a failure.
    static void probe(const std::string& serverAddress, ProbeDone done);

    // Registers this program as a client for the redirect address. Its
    // answer holds the client id and, when one was handed out, its secret.
    static void registerClient(const std::string& registrationAddress, const std::string& redirect, const std::vector<std::string>& methods,
        OAuthSignIn::Registered done);

    // The token endpoint authentication a registration asks for: "none"
    // when the list is empty or holds it, else "client_secret_post" when
    // offered, else the first one.
    static std::string authenticationMethod(const std::vector<std::string>& methods);
    // Where the server's resource metadata is: the quoted resource_metadata
    // of its WWW-Authenticate field, else the well-known address under the
    // server's origin with the server's path after it.
    static std::optional<std::string> resourceMetadataAddress(const std::string& wwwAuthenticate, const std::string& serverAddress);

    // One GET of a JSON object over https; nothing for anything else.
    static void fetchJSON(const std::string& address, DocumentDone done);
    // The issuer's RFC 8414 document, else its OpenID configuration; a
    // document that names another issuer counts as none.
    static void authorizationServerMetadata(const std::string& issuer, DocumentDone done);
};

} // namespace connections
