#include "online/OrvaneAccount.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/HttpClient.h"
#include "core/Identity.h"
#include "core/InformationFile.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "online/Backend.h"
#include "platform/Keychain.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

namespace online {

namespace {

using nlohmann::json;

// A session with less than this left is renewed before it is handed out.
constexpr double kRenewalMargin = 1800;
constexpr double kDefaultLifetime = 3600;
constexpr std::chrono::seconds kAuthTimeout { 20 };

double secondsSince1970(core::WallTime time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

const std::string* textAt(const json& object, const char* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

} // namespace

OrvaneAccount::OrvaneAccount(core::Environment& environment)
    : m_environment(environment)
    , m_keychain(environment.platform().keychain())
    , m_self(m_weakFactory.makeWeakPtr())
{
}

OrvaneAccount::~OrvaneAccount() = default;

OrvaneAccount& OrvaneAccount::shared()
{
    return core::env().shared<OrvaneAccount>();
}

std::string OrvaneAccount::accountKeychainService() const
{
    auto bundle = core::Identity(m_environment).bundleIdentifier();
    auto service = (bundle.empty() ? std::string("Orvane") : bundle) + ".account";
    if (m_environment.defaults().isTrialRun())
        service += ".trial";
    return service;
}

std::string OrvaneAccount::encodeSession(const Session& session)
{
    return json { { "access", session.access }, { "refresh", session.refresh }, { "user", session.user }, { "expires", session.expires } }
        .dump();
}

std::optional<OrvaneAccount::Session> OrvaneAccount::decodeSession(const std::string& text)
{
    auto stored = json::parse(text, nullptr, false);
    if (stored.is_discarded() || !stored.is_object())
        return std::nullopt;
    auto access = textAt(stored, "access");
    auto refresh = textAt(stored, "refresh");
    auto user = textAt(stored, "user");
    auto expires = stored.find("expires");
    if (!access || !refresh || !user || expires == stored.end() || !expires->is_number())
        return std::nullopt;
    return Session { *access, *refresh, *user, expires->get<double>() };
}

std::optional<OrvaneAccount::Session> OrvaneAccount::parseAuthResponse(const core::HttpResponse& response, double now)
{
    if (response.status != 200 || response.body.empty())
        return std::nullopt;
    auto reply = json::parse(response.body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        return std::nullopt;
    auto access = textAt(reply, "access_token");
    auto refresh = textAt(reply, "refresh_token");
    auto user = reply.find("user");
    if (!access || !refresh || user == reply.end() || !user->is_object())
        return std::nullopt;
    auto id = textAt(*user, "id");
    if (!id)
        return std::nullopt;
    // The auth service sends the moment itself beside the lifetime.
    double expires = now + kDefaultLifetime;
    if (auto at = reply.find("expires_at"); at != reply.end() && at->is_number())
        expires = at->get<double>();
    else if (auto in = reply.find("expires_in"); in != reply.end() && in->is_number())
        expires = now + in->get<double>();
    return Session { *access, *refresh, *id, expires };
}

std::optional<OrvaneAccount::Session> OrvaneAccount::loadSession()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_unsaved)
            return m_unsaved;
    }
    auto text = m_keychain.get(kKeychainAccount, accountKeychainService());
    return text ? decodeSession(*text) : std::nullopt;
}

void OrvaneAccount::requestSession(bool create, Completion completion)
{
    m_queue.async([this, create, completion = std::move(completion)]() mutable {
        m_sessionWaiters.push_back({ std::move(completion), create });
        // The request under way answers this caller too.
        if (m_sessionWaiters.size() > 1)
            return;
        m_environment.loop().post([self = m_self, create] {
            if (auto* account = self.get())
                account->ensureSession(create);
        });
    });
}

// On the main thread, where the keyring is asked.
void OrvaneAccount::ensureSession(bool create)
{
    auto host = backendHost();
    if (!host)
        return finishSessionRequest(std::nullopt);
    auto stored = loadSession();
    auto now = secondsSince1970(m_environment.loop().wallNow());
    if (stored && stored->expires - now > kRenewalMargin)
        return finishSessionRequest(stored->access, true);
    if (stored)
        return postAuthRequest(*host, "token?grant_type=refresh_token", json { { "refresh_token", stored->refresh } }.dump());
    if (!create)
        return finishSessionRequest(std::nullopt, true);
    postAuthRequest(*host, "signup", json::object().dump());
}

void OrvaneAccount::postAuthRequest(const std::string& host, const std::string& path, const std::string& body)
{
    core::HttpRequest request;
    request.method = "POST";
    request.url = backendURL(host, "auth/v1/" + path);
    request.headers = { { "apikey", backendPublishableKey() }, { "Content-Type", "application/json" } };
    request.body = body;
    request.idleTimeout = kAuthTimeout;
    core::HttpClient::shared().send(std::move(request), [self = m_self](core::HttpResponse response) {
        auto* account = self.get();
        if (!account)
            return;
        auto session = parseAuthResponse(response, secondsSince1970(account->m_environment.loop().wallNow()));
        if (!session)
            return account->finishSessionRequest(std::nullopt);
        account->saveSession(*session);
        account->finishSessionRequest(session->access);
    });
}

void OrvaneAccount::saveSession(const Session& session)
{
    bool stored = m_keychain.set(kKeychainAccount, encodeSession(session), accountKeychainService());
    std::lock_guard lock(m_mutex);
    if (stored) {
        m_unsaved.reset();
        return;
    }
    // Without it every later request would sign up again, or lose a refresh
    // token the backend has just replaced.
    m_unsaved = session;
    if (!std::exchange(m_unsavedLogged, true))
        core::logLine("Orvane account: the keyring did not take the session; it is kept for this run only");
}

void OrvaneAccount::finishSessionRequest(std::optional<std::string> token, bool atOnce)
{
    m_queue.async([this, token = std::move(token), atOnce] {
        auto waiters = std::exchange(m_sessionWaiters, {});
        // Nothing at once for callers that may not sign up: a caller that
        // joined them and may sign up starts its own request, as it would have
        // had it come a moment later.
        if (atOnce && !token) {
            auto signer = std::find_if(waiters.begin(), waiters.end(), [](const Waiter& waiter) { return waiter.create; });
            m_sessionWaiters.assign(std::make_move_iterator(signer), std::make_move_iterator(waiters.end()));
            waiters.erase(signer, waiters.end());
            if (!m_sessionWaiters.empty())
                m_environment.loop().post([self = m_self] {
                    if (auto* account = self.get())
                        account->ensureSession(true);
                });
        }
        m_environment.loop().post([waiters = std::move(waiters), token] {
            for (const auto& waiter : waiters)
                waiter.completion(token);
        });
    });
}

} // namespace online
