#pragma once

#include "core/LoopGuard.h"
#include "core/Timer.h"
#include "core/WeakPtr.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace core {
class Environment;
struct HttpResponse;
} // namespace core

namespace online {

// What becomes of a download whose signature verified.
enum class Verdict {
    Install,
    Drop, // silently: nothing logged, the copy in use stays
    Refuse, // like a bad signature
};

// One signed JSON file of the backend's public storage and how it differs
// from the others.
struct SignedFileKind {
    std::string word; // in the log lines: "catalog"
    std::string remoteName; // "catalog.json", beside "catalog.json.sig"
    std::string cacheName; // "catalog-release.json" in the data folder
    // Whether a verified cached file is accepted, its dictionary going into `dictionary`.
    std::function<bool(const std::string& bytes, nlohmann::json& dictionary)> readCached;
    // The verdict on a verified download; its dictionary goes into `dictionary`.
    std::function<Verdict(const std::string& bytes, nlohmann::json& dictionary)> judge;
    // In use when no verified cached copy is accepted.
    std::function<void(nlohmann::json& dictionary)> fallback;
    // After a download was installed (its log line, announcements).
    std::function<void(const nlohmann::json& installed)> installed;
    // After the verified cache, checked on a worker, took the fallback's place.
    std::function<void(const nlohmann::json& cached)> cacheArrived;
};

// Download, verification, cache and hourly refresh of a signed file. A
// download whose integer "serial" is below the one in use is refused, so an
// old signed file cannot be replayed. The check of a signature is in the http
// module: while it is not loaded, the first access answers the fallback and
// a worker loads the module and checks the cache, which then takes the
// fallback's place unless a download did. Main thread.
class SignedFile {
public:
    SignedFile(core::Environment& environment, SignedFileKind kind);
    SignedFile(const SignedFile&) = delete;
    SignedFile& operator=(const SignedFile&) = delete;

    // The copy in use; the first call loads the verified cache or the fallback.
    const nlohmann::json& current();
    // Raised by one with each installed download, and when the verified
    // cache takes the fallback's place.
    std::int64_t generation() const { return m_generation; }

    // Refreshes now and hourly; a second call does nothing.
    void startRefresh();
    // One download of the file and its signature, when a backend is set;
    // `done` runs on the main thread once the cycle has ended, whatever came of it.
    void refresh(std::function<void()> done = {});

private:
    std::unique_ptr<nlohmann::json> verifiedCache() const;
    void checkCacheOnWorker();
    void cacheChecked(std::shared_ptr<nlohmann::json> cached);
    void install(const core::HttpResponse& signature, const std::string& bytes);
    void finish(const core::HttpResponse& signature, const std::string& bytes, const std::function<void()>& done);
    void refuse() const;

    core::Environment& m_environment;
    SignedFileKind m_kind;
    std::unique_ptr<nlohmann::json> m_current;
    bool m_awaitingCache = false; // the fallback serves while a worker checks the cache
    std::int64_t m_generation = 0;
    core::Timer m_timer;
    core::LoopGuard m_loopGuard; // the cache's worker may end after the loop
    core::WeakPtrFactory<SignedFile> m_weakFactory { this };
};

// Pure Ed25519 verification of `bytes` against the base64 signing key and a
// signature text, trimmed of white space before its strict decoding.
bool signatureVerifies(const std::string& bytes, const std::string& signatureText, const std::string& key);

} // namespace online
