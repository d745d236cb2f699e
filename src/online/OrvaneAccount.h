#pragma once

#include "core/DispatchQueue.h"
#include "core/WeakPtr.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
struct HttpResponse;
} // namespace core

namespace platform {
class Keychain;
}

namespace online {

// The person's anonymous account with the maker's backend: made without a
// question on first need, kept in the keyring, renewed before it expires and
// handed out as a bearer access token. The account queue keeps the callers
// waiting for a request; the keyring is asked on the main thread, where its
// waiting calls belong.
class OrvaneAccount {
public:
    struct Session {
        std::string access;
        std::string refresh;
        std::string user;
        double expires = 0; // seconds since 1970
        bool operator==(const Session&) const = default;
    };
    using Completion = std::function<void(std::optional<std::string> accessToken)>;

    // The session lives in the environment's keyring.
    explicit OrvaneAccount(core::Environment& environment);
    ~OrvaneAccount(); // waits for the account queue
    OrvaneAccount(const OrvaneAccount&) = delete;
    OrvaneAccount& operator=(const OrvaneAccount&) = delete;

    static OrvaneAccount& shared();

    // The keyring item of the session: its service (".account", or
    // ".account.trial" in a trial run, after the bundle identifier) and account.
    std::string accountKeychainService() const;
    static constexpr const char* kKeychainAccount = "session";

    // Makes sure of a usable session, signing up only when `create` and none is
    // stored, and calls the completion once, on the main loop, with its access
    // token or nothing. Callers that ask while a request is served share it and
    // are answered in the order they asked. Any thread.
    void requestSession(bool create, Completion completion);
    // The stored session whatever its expiry (the one kept for the run when
    // the keyring would not take it comes first), or nothing; never asks the
    // backend. Main thread.
    std::optional<Session> loadSession();

    // The session as stored; nothing unless it holds all four keys.
    static std::string encodeSession(const Session& session);
    static std::optional<Session> decodeSession(const std::string& text);
    // The session of an auth reply: status 200 with a JSON object holding the
    // tokens and the user's id; `now` dates an expiry given in seconds from now.
    static std::optional<Session> parseAuthResponse(const core::HttpResponse& response, double now);

private:
    void ensureSession(bool create);
    void postAuthRequest(const std::string& host, const std::string& path, const std::string& body);
    void saveSession(const Session& session);
    // `atOnce`: the answer came without a request to the backend.
    void finishSessionRequest(std::optional<std::string> token, bool atOnce = false);

    core::Environment& m_environment;
    platform::Keychain& m_keychain;
    core::WeakPtrFactory<OrvaneAccount> m_weakFactory { this };
    // Made on the main thread; copies travel through the account queue and
    // are looked at on the main thread only.
    core::WeakPtr<OrvaneAccount> m_self;
    // A session the keyring would not take, used for the rest of the run.
    std::mutex m_mutex;
    std::optional<Session> m_unsaved;
    bool m_unsavedLogged = false;
    // Read and written on the account queue only.
    struct Waiter {
        Completion completion;
        bool create = false;
    };
    std::vector<Waiter> m_sessionWaiters;
    core::DispatchQueue m_queue { core::kAccountQueueLabel, 1 };
};

} // namespace online
