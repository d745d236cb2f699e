#include "connections/OAuthSignIn.h"

#include "connections/Connections.h"
#include "connections/TokenRequests.h"
#include "core/Base64.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "core/SecureRandom.h"
#include "core/Sha256.h"
#include "core/Url.h"
#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/DesktopApps.h"
#include "platform/Platform.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace connections {

namespace {

using nlohmann::json;

constexpr size_t kStateBytes = 16;
constexpr size_t kVerifierBytes = 48;

// The list that keeps the sign-ins in progress alive.
struct SignInsInProgress {
    explicit SignInsInProgress(core::Environment&) {}
    std::vector<std::unique_ptr<OAuthSignIn>> signIns;
};

SignInsInProgress& inProgress()
{
    return core::env().shared<SignInsInProgress>();
}

// Element text: the page shows it as it is and runs none of it.
std::string htmlEscaped(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// A query value: unreserved characters as they are, every other byte as %XX.
std::string queryEncoded(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return encoded;
}

// The first value of each name in the target's query; an item without "=" has none.
std::map<std::string, std::string> queryValues(const std::string& target)
{
    std::map<std::string, std::string> values;
    auto question = target.find('?');
    if (question == std::string::npos)
        return values;
    auto query = target.substr(question + 1);
    query = query.substr(0, query.find('#'));
    size_t start = 0;
    while (start <= query.size()) {
        auto end = query.find('&', start);
        auto item = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto equals = item.find('=');
        if (equals != std::string::npos) {
            // The query of a redirect is form-encoded: "+" is a space.
            std::replace(item.begin(), item.end(), '+', ' ');
            char* name = g_uri_unescape_string(item.substr(0, equals).c_str(), nullptr);
            char* value = g_uri_unescape_string(item.substr(equals + 1).c_str(), nullptr);
            if (name && value)
                values.emplace(name, value);
            g_free(name);
            g_free(value);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return values;
}

std::string requestTarget(const std::string& bytes)
{
    if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
        return "";
    auto line = bytes.substr(0, bytes.find("\r\n"));
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < line.size()) {
        auto space = line.find(' ', start);
        if (space == std::string::npos)
            space = line.size();
        if (space > start)
            pieces.push_back(line.substr(start, space - start));
        start = space + 1;
    }
    return pieces.size() >= 2 ? pieces[1] : "";
}

} // namespace

// One browser connection, kept while it is read and answered.
struct OAuthSignIn::BrowserConnection {
    GSocketConnection* connection;
    core::WeakPtr<OAuthSignIn> signIn;
    char buffer[kReadLimit];
    std::string response;

    BrowserConnection(GSocketConnection* taken, core::WeakPtr<OAuthSignIn> owner)
        : connection(G_SOCKET_CONNECTION(g_object_ref(taken)))
        , signIn(std::move(owner))
    {
    }
    ~BrowserConnection()
    {
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        g_object_unref(connection);
    }
};

std::string OAuthSignIn::base64url(std::string_view bytes)
{
    std::string text;
    for (char c : core::encodeBase64(bytes)) {
        if (c == '+')
            text += '-';
        else if (c == '/')
            text += '_';
        else if (c != '=')
            text += c;
    }
    return text;
}

std::optional<std::string> OAuthSignIn::randomBase64url(size_t count)
{
    auto bytes = core::secureRandomBytes(count);
    if (!bytes.has_value())
        return std::nullopt;
    return base64url(bytes.value());
}

std::string OAuthSignIn::codeChallenge(const std::string& verifier)
{
    return base64url(core::sha256Digest(verifier));
}

std::string OAuthSignIn::browserPage(const std::string& text)
{
    return "<!doctype html><meta charset=utf-8><title>" + htmlEscaped(core::Identity::shared().appDisplayName())
        + "</title><body style=\"font:15px -apple-system;padding:48px;color:#333\">" + htmlEscaped(text) + "</body>";
}

std::string OAuthSignIn::browserResponse(const std::string& text)
{
    auto page = browserPage(text);
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size())
        + "\r\nConnection: close\r\n\r\n" + page;
}

std::vector<const OAuthSignIn*> OAuthSignIn::signInsInProgress()
{
    std::vector<const OAuthSignIn*> list;
    for (const auto& signIn : inProgress().signIns)
        if (!signIn->m_finished)
            list.push_back(signIn.get());
    return list;
}

OAuthSignIn::OAuthSignIn(Start start, Done done, std::string state, std::string verifier)
    : m_state(std::move(state))
    , m_verifier(std::move(verifier))
    , m_forApp(start.app != nullptr)
    , m_provider(std::move(start.provider))
    , m_clientId(std::move(start.clientId))
    , m_clientSecret(std::move(start.clientSecret))
    , m_extraToken(std::move(start.extraToken))
    , m_done(std::move(done))
    , m_timeLimit(core::env().loop())
    , m_reads(g_cancellable_new())
{
    if (start.app)
        m_app = start.app->weakPtr();
}

OAuthSignIn::~OAuthSignIn()
{
    g_cancellable_cancel(m_reads);
    g_object_unref(m_reads);
    closeListener();
    if (m_listener)
        g_object_unref(m_listener);
}

void OAuthSignIn::closeListener()
{
    if (!m_listener || m_listenerClosed)
        return;
    m_listenerClosed = true;
    g_signal_handlers_disconnect_by_data(m_listener, this);
    g_socket_service_stop(m_listener);
    g_socket_listener_close(G_SOCKET_LISTENER(m_listener));
}

bool OAuthSignIn::startSignIn(Start start, Done done)
{
    auto state = randomBase64url(kStateBytes);
    auto verifier = randomBase64url(kVerifierBytes);
    if (!state || !verifier)
        return false;
    auto registration = std::move(start.registration);
    auto authorizationURL = start.authorizationURL;
    auto scopes = start.scopes;
    auto parameters = start.authorizationParameters;
    std::unique_ptr<OAuthSignIn> signIn(new OAuthSignIn(std::move(start), std::move(done), std::move(*state), std::move(*verifier)));
    if (auto listening = signIn->listen(); !listening.has_value()) {
        core::logLine("Orvane sign-in: " + listening.error().message());
        return false;
    }
    auto* made = signIn.get();
    inProgress().signIns.push_back(std::move(signIn));
    made->m_timeLimit.startSingleShot(kTimeLimit, [made] { made->finishSignIn("the sign-in wasn't finished"); });
    // The listener is ready once it listens: the rest happens on a later turn.
    core::env().loop().post([weak = made->m_weakFactory.makeWeakPtr(), registration = std::move(registration),
                                authorizationURL = std::move(authorizationURL), scopes = std::move(scopes), parameters = std::move(parameters)]() mutable {
        if (auto* signIn = weak.get())
            signIn->listenerReady(std::move(registration), std::move(authorizationURL), std::move(scopes), std::move(parameters));
    });
    return true;
}

core::Result<void> OAuthSignIn::listen()
{
    GSocketService* service = g_socket_service_new();
    GInetAddress* loopback = g_inet_address_new_from_string("127.0.0.1");
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* bound = nullptr;
    GError* error = nullptr;
    bool added = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
    g_object_unref(address);
    g_object_unref(loopback);
    if (!added) {
        std::string reason = error ? error->message : "no listener";
        g_clear_error(&error);
        g_object_unref(service);
        return core::Error(reason);
    }
    m_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    m_listener = service;
    g_signal_connect(service, "incoming", G_CALLBACK(&OAuthSignIn::acceptConnection), this);
    g_socket_service_start(service);
    return core::ok();
}

void OAuthSignIn::listenerReady(RegistrationStep registration, std::string authorizationURL, std::vector<std::string> scopes,
    std::map<std::string, std::string> parameters)
{
    m_redirect = "http://127.0.0.1:" + std::to_string(m_port) + kCallbackPath;
    if (!registration) {
        openAuthorization(authorizationURL, scopes, parameters);
        return;
    }
    registration(m_redirect,
        [weak = m_weakFactory.makeWeakPtr(), authorizationURL, scopes, parameters](Registration registration) {
            auto* signIn = weak.get();
            if (!signIn)
                return;
            if (!registration.clientId) {
                signIn->finishSignIn(
                    registration.failure.value_or(signIn->m_provider.name + " didn't register " + core::Identity::shared().appDisplayName()));
                return;
            }
            signIn->m_clientId = *registration.clientId;
            signIn->m_clientSecret = registration.clientSecret;
            signIn->m_secretInBasicAuth = registration.secretInBasicAuth && registration.clientSecret;
            signIn->openAuthorization(authorizationURL, scopes, parameters);
        });
}

void OAuthSignIn::openAuthorization(const std::string& authorizationURL, const std::vector<std::string>& scopes,
    const std::map<std::string, std::string>& parameters)
{
    auto url = core::Url::parse(authorizationURL);
    std::optional<std::string> link;
    if (url) {
        std::string query = url->query().value_or("");
        auto add = [&query](const std::string& name, const std::string& value) {
            query += (query.empty() ? "" : "&") + queryEncoded(name) + "=" + queryEncoded(value);
        };
        add("response_type", "code");
        add("client_id", m_clientId);
        add("redirect_uri", m_redirect);
        add("state", m_state);
        add("code_challenge", codeChallenge(m_verifier));
        add("code_challenge_method", "S256");
        if (!scopes.empty()) {
            std::string joined;
            for (const auto& scope : scopes)
                joined += (joined.empty() ? "" : " ") + scope;
            add("scope", joined);
        }
        for (const auto& [name, value] : parameters)
            add(name, value);
        url->setQuery(query);
        // Only a web page is handed to the browser.
        if (url->scheme() == "http" || url->scheme() == "https")
            link = url->toString();
    }
    if (!link) {
        finishSignIn("not a sign-in address: " + authorizationURL);
        return;
    }
    core::env().loop().post([link = *link] {
        if (!core::env().platform().desktopApps().openLink(link))
            core::logLine("Orvane sign-in: no browser opened the sign-in page");
    });
}

int OAuthSignIn::acceptConnection(GSocketService*, GSocketConnection* connection, void*, void* data) noexcept
{
    auto* signIn = static_cast<OAuthSignIn*>(data);
    auto* browser = new BrowserConnection(connection, signIn->m_weakFactory.makeWeakPtr());
    GInputStream* input = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    g_input_stream_read_async(input, browser->buffer, kReadLimit, G_PRIORITY_DEFAULT, signIn->m_reads,
        [](GObject* stream, GAsyncResult* result, gpointer data) {
            std::unique_ptr<BrowserConnection> browser(static_cast<BrowserConnection*>(data));
            gssize read = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
            std::string bytes = read > 0 ? std::string(browser->buffer, static_cast<size_t>(read)) : std::string();
            // A sign-in that has ended closes the connection unanswered.
            if (auto* signIn = browser->signIn.get())
                signIn->readCallback(std::move(browser), std::move(bytes));
        },
        browser);
    return TRUE;
}

void OAuthSignIn::readCallback(std::unique_ptr<BrowserConnection> connection, std::string bytes)
{
    // An ended sign-in answers nothing more: the connection closes.
    if (m_finished)
        return;
    auto target = requestTarget(bytes);
    if (!target.starts_with(kCallbackPath)) {
        answerBrowser(std::move(connection), "Not found");
        return;
    }
    auto values = queryValues(target);
    auto value = [&values](const char* name) -> std::optional<std::string> {
        auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    };
    auto state = value("state");
    // Only the browser this sign-in sent may end it, with an error as with a code.
    if (state != m_state) {
        answerBrowser(std::move(connection), "This sign-in isn't the one " + core::Identity::shared().appDisplayName() + " started.");
        return;
    }
    // The first return that carries an answer is the one: a later one (a
    // connection that was open already) can't swap in another account's code.
    if (m_callbackTaken) {
        answerBrowser(std::move(connection), "This sign-in has already had its answer.");
        return;
    }
    if (value("error") || value("code")) {
        m_callbackTaken = true;
        closeListener();
    }
    if (auto error = value("error")) {
        answerBrowser(std::move(connection), m_provider.name + " didn't connect: " + *error + ". You can close this tab.");
        finishSignIn(m_provider.name + ": " + value("error_description").value_or(*error));
        return;
    }
    if (auto code = value("code")) {
        answerBrowser(std::move(connection), "Connected to " + m_provider.name + ". You can close this tab and go back to " + appName() + ".");
        exchangeCode(*code);
        return;
    }
    answerBrowser(std::move(connection), "This sign-in isn't the one " + core::Identity::shared().appDisplayName() + " started.");
}

std::string OAuthSignIn::appName() const
{
    auto* app = m_app.get();
    if (!app)
        return core::Identity::shared().appDisplayName();
    return host::AppNames(app->appId(), app->folder()).appName();
}

void OAuthSignIn::answerBrowser(std::unique_ptr<BrowserConnection> connection, const std::string& text)
{
    connection->response = browserResponse(text);
    GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(connection->connection));
    auto* kept = connection.release();
    g_output_stream_write_all_async(output, kept->response.data(), kept->response.size(), G_PRIORITY_DEFAULT, nullptr,
        [](GObject* stream, GAsyncResult* result, gpointer data) {
            std::unique_ptr<BrowserConnection> browser(static_cast<BrowserConnection*>(data));
            g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr);
        },
        kept);
}

void OAuthSignIn::exchangeCode(const std::string& code)
{
    std::map<std::string, std::string> form = { { "grant_type", "authorization_code" }, { "code", code }, { "redirect_uri", m_redirect },
        { "client_id", m_clientId }, { "code_verifier", m_verifier } };
    std::optional<TokenRequests::ClientCredentials> basic;
    if (m_clientSecret && m_secretInBasicAuth)
        basic = TokenRequests::ClientCredentials { m_clientId, *m_clientSecret };
    else if (m_clientSecret)
        form["client_secret"] = *m_clientSecret;
    for (const auto& [name, value] : m_extraToken)
        form[name] = value;
    auto url = m_provider.tokenURL ? core::Url::parse(*m_provider.tokenURL) : std::nullopt;
    if (!url) {
        takeTokens(core::Error("no token address"));
        return;
    }
    std::string tokenAddress = url->toString();
    TokenRequests::sendTokenRequest(
        tokenAddress, form,
        [weak = m_weakFactory.makeWeakPtr()](core::Result<json> outcome) {
            if (auto* signIn = weak.get())
                signIn->takeTokens(std::move(outcome));
        },
        basic);
}

void OAuthSignIn::takeTokens(core::Result<json> outcome)
{
    if (m_finished)
        return;
    if (!outcome.has_value()) {
        finishSignIn(outcome.error().message());
        return;
    }
    const auto& object = outcome.value();
    auto access = object.find("access_token");
    if (access == object.end() || !access->is_string()) {
        finishSignIn(m_provider.name + " gave no key");
        return;
    }
    Connections::SignInExtras extras;
    if (auto lifetime = object.find("expires_in"); lifetime != object.end() && lifetime->is_number())
        extras.expires = std::chrono::system_clock::now()
            + std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(lifetime->get<double>()));
    if (auto refresh = object.find("refresh_token"); refresh != object.end() && refresh->is_string())
        extras.refresh = refresh->get<std::string>();
    extras.clientId = m_clientId;
    extras.clientSecret = m_clientSecret;
    if (m_secretInBasicAuth)
        extras.clientAuthMethod = TokenRequests::kClientSecretBasic;
    bool kept;
    if (auto* app = m_app.get(); app && m_forApp)
        kept = Connections::storeSignInTokens(m_provider, access->get<std::string>(), extras, *app);
    else
        kept = Connections::saveConnection(m_provider, access->get<std::string>(), extras).has_value();
    finishSignIn(kept ? std::nullopt : std::optional<std::string>(Connections::kKeyNotKept));
}

void OAuthSignIn::finishSignIn(std::optional<std::string> failure)
{
    if (m_finished)
        return;
    m_finished = true;
    m_timeLimit.invalidate();
    closeListener();
    // A browser that connected and sent nothing is let go; answers being sent go on.
    g_cancellable_cancel(m_reads);
    auto done = std::move(m_done);
    // Leaving the list ends this sign-in's life: after `done`, on a later turn,
    // since the caller may be one of its own handlers.
    core::env().loop().post([weak = m_weakFactory.makeWeakPtr()] {
        if (auto* ended = weak.get())
            std::erase_if(inProgress().signIns, [ended](const auto& signIn) { return signIn.get() == ended; });
    });
    if (done)
        done(std::move(failure));
}

} // namespace connections
