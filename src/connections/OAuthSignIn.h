#pragma once

#include "connections/AccountProvider.h"
#include "core/Result.h"
#include "core/Timer.h"
#include "core/WeakPtr.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GCancellable GCancellable;
typedef struct _GSocketService GSocketService;
typedef struct _GSocketConnection GSocketConnection;

namespace host {
class HTMLExperienceWindowController;
}

namespace connections {

// One sign-in of the person in their browser with the OAuth authorization
// code grant and PKCE (S256). A listener on 127.0.0.1 at a port the system
// picks takes the browser's return to "/callback", answers it with a short
// page, exchanges the code for tokens and stores them as a connection, then
// reports once. It gives up 300 s after its start. Several may run at once;
// each lives while it is in progress. Main thread only: the listener runs
// on GLib's main context, which is the main loop.
class OAuthSignIn {
public:
    static constexpr const char* kCallbackPath = "/callback";
    static constexpr std::chrono::seconds kTimeLimit { 300 };
    static constexpr size_t kReadLimit = 16 * 1024;
    // What every starter answers when no sign-in could be started.
    static constexpr const char* kCannotStart = "can't start the sign-in";

    // Runs once: with nothing when the tokens are stored (and, for an app,
    // granted to it), else with the sentence.
    using Done = std::function<void(std::optional<std::string> failure)>;
    // A registration's answer: the client id, its secret, or why there is none.
    struct Registration {
        std::optional<std::string> clientId;
        std::optional<std::string> clientSecret;
        std::optional<std::string> failure;
        // The token endpoint takes the id and secret with HTTP Basic, not in the form.
        bool secretInBasicAuth = false;
    };
    using Registered = std::function<void(Registration)>;
    // Gets a client id for the redirect address once the port is known.
    using RegistrationStep = std::function<void(const std::string& redirect, Registered registered)>;

    struct Start {
        host::HTMLExperienceWindowController* app = nullptr; // held weakly; none for the Settings page
        AccountProvider provider;
        std::string clientId; // may be empty when a registration step follows
        std::optional<std::string> clientSecret;
        std::string authorizationURL;
        std::vector<std::string> scopes;
        std::map<std::string, std::string> authorizationParameters;
        std::map<std::string, std::string> extraToken; // fields added to the code exchange
        RegistrationStep registration; // empty: none
    };

    // Starts a sign-in; false (and `done` is never called) when the listener
    // could not be made.
    static bool startSignIn(Start start, Done done);

    // The sign-ins in progress, oldest first.
    static std::vector<const OAuthSignIn*> signInsInProgress();
    std::uint16_t port() const { return m_port; }
    const std::string& state() const { return m_state; }
    const std::string& redirect() const { return m_redirect; }

    // Base64 with "-" and "_" for "+" and "/", no "=".
    static std::string base64url(std::string_view bytes);
    // `count` bytes of OpenSSL's secure generator in base64url; none when it has no entropy.
    static std::optional<std::string> randomBase64url(size_t count);
    // The S256 challenge of a PKCE verifier: its SHA-256 digest in base64url.
    static std::string codeChallenge(const std::string& verifier);
    // The page the browser is shown, text HTML-escaped, and the whole answer's bytes.
    static std::string browserPage(const std::string& text);
    static std::string browserResponse(const std::string& text);

    ~OAuthSignIn();
    OAuthSignIn(const OAuthSignIn&) = delete;
    OAuthSignIn& operator=(const OAuthSignIn&) = delete;

private:
    struct BrowserConnection;
    OAuthSignIn(Start start, Done done, std::string state, std::string verifier);

    core::Result<void> listen();
    void listenerReady(RegistrationStep registration, std::string authorizationURL, std::vector<std::string> scopes,
        std::map<std::string, std::string> parameters);
    void openAuthorization(const std::string& authorizationURL, const std::vector<std::string>& scopes,
        const std::map<std::string, std::string>& parameters);
    static int acceptConnection(GSocketService* service, GSocketConnection* connection, void* source, void* data) noexcept;
    void readCallback(std::unique_ptr<BrowserConnection> connection, std::string bytes);
    void answerBrowser(std::unique_ptr<BrowserConnection> connection, const std::string& text);
    void exchangeCode(const std::string& code);
    void takeTokens(core::Result<nlohmann::json> outcome);
    void finishSignIn(std::optional<std::string> failure);
    // Takes no more browsers; those already connected are still read.
    void closeListener();
    std::string appName() const;

    GSocketService* m_listener = nullptr;
    std::uint16_t m_port = 0;
    std::string m_state;
    std::string m_verifier;
    core::WeakPtr<host::HTMLExperienceWindowController> m_app;
    bool m_forApp = false;
    AccountProvider m_provider;
    std::string m_clientId;
    std::optional<std::string> m_clientSecret;
    bool m_secretInBasicAuth = false;
    std::map<std::string, std::string> m_extraToken;
    Done m_done;
    std::string m_redirect;
    bool m_finished = false;
    bool m_callbackTaken = false;
    bool m_listenerClosed = false;
    core::Timer m_timeLimit;
    GCancellable* m_reads; // the reads of browser connections
    core::WeakPtrFactory<OAuthSignIn> m_weakFactory { this };
};

} // namespace connections
