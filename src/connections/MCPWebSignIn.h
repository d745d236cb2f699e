#pragma once

#include "connections/MCPWeb.h"
#include "core/WeakPtr.h"
#include "host/BridgeReply.h"

#include <nlohmann/json.hpp>

#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace connections {

struct AccountProvider;

// Turns a web MCP server's probe into a connection granted to the app: an
// open server gets a connection without a token at once; one that needs
// sign-in gets this program registered as a client of its authorization
// server and the person signed in in the browser, with the server's
// resource named in both the authorization request and the code exchange.
// The tokens land under "mcp-<name>". Main thread only.
class MCPWebSignIn {
public:
    struct Request {
        core::WeakPtr<host::HTMLExperienceWindowController> app;
        host::BridgeReply reply; // answered at most once: {"name"} or a sentence
        std::string serviceId; // "mcp-" and the name
        std::string name; // lower case
        std::string address; // the server's https address
        nlohmann::json options; // the page's: "title" (text), "scopes" (list of texts)
    };

    static void signInToMCPServer(const MCPWeb::ProbeOutcome& outcome, Request request);

    // Each word's first letter upper case, the others lower case.
    static std::string capitalised(const std::string& text);
    // The provider a server's connection is stored with: the server's host
    // receives its token in the Authorization field.
    static AccountProvider serverProvider(const std::string& serviceId, const std::string& address, const std::string& name,
        const std::optional<std::string>& tokenURL);
    // Registers this program with the server's authorization server once
    // the sign-in knows its redirect address.
    static OAuthSignIn::RegistrationStep registrationStep(const MCPWeb::SignIn& signIn);
};

} // namespace connections
