#include "online/SignedFile.h"

#include "core/Base64.h"
#include "core/DispatchQueue.h"
#include "core/Ed25519.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/HttpClient.h"
#include "core/HttpEngine.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/Uuid.h"
#include "online/Backend.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>

namespace online {

namespace {

namespace fs = std::filesystem;

constexpr const char* kChannel = "release";
constexpr const char* kStorageFolder = "storage/v1/object/public/catalog/release";
constexpr std::chrono::seconds kRefreshInterval { 3600 };
// A catalog or a configuration is a few hundred kilobytes at most; a larger
// download is dropped before its signature is checked, on the main thread.
constexpr size_t kFileByteLimit = 4 * 1024 * 1024;
// A signature is 88 characters of base64.
constexpr size_t kSignatureByteLimit = 4096;

fs::path dataFolder()
{
    return core::env().paths().dataHome / core::Identity::shared().dataFolderName();
}

std::optional<std::string> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return bytes.str();
}

std::string trimmed(const std::string& text)
{
    auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), space);
    auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), space).base();
    return std::string(begin, end);
}

std::optional<std::int64_t> serialOf(const nlohmann::json& dictionary)
{
    auto found = dictionary.find("serial");
    if (found == dictionary.end() || !found->is_number_integer())
        return std::nullopt;
    return found->get<std::int64_t>();
}

std::string upperUUID()
{
    auto uuid = core::makeUUID();
    std::string text = uuid.value_or("00000000-0000-4000-8000-000000000000");
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

bool signatureVerifies(const std::string& bytes, const std::string& signatureText, const std::string& key)
{
    auto publicKey = core::decodeBase64(key);
    auto signature = core::decodeBase64(trimmed(signatureText));
    if (!publicKey || !signature)
        return false;
    return core::verifyEd25519(*publicKey, bytes, *signature);
}

SignedFile::SignedFile(core::Environment& environment, SignedFileKind kind)
    : m_environment(environment)
    , m_kind(std::move(kind))
    , m_timer(environment.loop())
    , m_loopGuard(environment.loop())
{
}

namespace {

// The cached file when its signature verifies and the kind accepts it.
std::unique_ptr<nlohmann::json> readVerifiedCache(const fs::path& file, const std::string& key,
    const std::function<bool(const std::string&, nlohmann::json&)>& readCached)
{
    auto bytes = readBytes(file);
    auto signature = readBytes(fs::path(file) += ".sig");
    if (!bytes || !signature || !signatureVerifies(*bytes, *signature, key))
        return nullptr;
    auto dictionary = std::make_unique<nlohmann::json>();
    if (!readCached(*bytes, *dictionary))
        return nullptr;
    return dictionary;
}

} // namespace

std::unique_ptr<nlohmann::json> SignedFile::verifiedCache() const
{
    return readVerifiedCache(dataFolder() / m_kind.cacheName, catalogSigningKey(), m_kind.readCached);
}

const nlohmann::json& SignedFile::current()
{
    if (!m_current) {
        if (core::httpEngineLoaded())
            m_current = verifiedCache();
        else
            checkCacheOnWorker();
        if (!m_current) {
            m_current = std::make_unique<nlohmann::json>();
            m_kind.fallback(*m_current);
        }
    }
    return *m_current;
}

void SignedFile::checkCacheOnWorker()
{
    m_awaitingCache = true;
    core::globalQueue(core::QueuePriority::Utility)
        .async([loop = m_loopGuard.handle(), weak = m_weakFactory.makeWeakPtr(),
                   file = dataFolder() / m_kind.cacheName, key = catalogSigningKey(), readCached = m_kind.readCached] {
            std::shared_ptr<nlohmann::json> cached = readVerifiedCache(file, key, readCached);
            loop.post([weak, cached = std::move(cached)]() mutable {
                if (auto* self = weak.get())
                    self->cacheChecked(std::move(cached));
            });
        });
}

void SignedFile::cacheChecked(std::shared_ptr<nlohmann::json> cached)
{
    // A download installed meanwhile is newer than the cache.
    if (!std::exchange(m_awaitingCache, false) || !cached)
        return;
    m_current = std::make_unique<nlohmann::json>(std::move(*cached));
    ++m_generation;
    if (m_kind.cacheArrived)
        m_kind.cacheArrived(*m_current);
}

void SignedFile::startRefresh()
{
    if (m_timer.isValid())
        return;
    refresh();
    m_timer.startRepeating(kRefreshInterval, [weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->refresh();
    });
}

void SignedFile::refresh(std::function<void()> done)
{
    auto host = backendHost();
    if (!host) {
        if (done)
            m_environment.loop().post(std::move(done));
        return;
    }
    auto folder = backendURL(*host, kStorageFolder) + "/" + m_kind.remoteName;
    auto query = "?v=" + upperUUID();
    auto& client = core::HttpClient::shared();
    client.send({ .url = folder + query, .maxBodyBytes = kFileByteLimit },
        [weak = m_weakFactory.makeWeakPtr(), signatureURL = folder + ".sig" + query, done = std::move(done)](core::HttpResponse file) mutable {
            if (!weak.get() || file.status != 200 || file.body.empty()) {
                if (done)
                    done();
                return;
            }
            core::HttpClient::shared().send({ .url = signatureURL, .maxBodyBytes = kSignatureByteLimit },
                [weak, bytes = std::move(file.body), done = std::move(done)](core::HttpResponse signature) {
                    if (auto* self = weak.get())
                        self->finish(signature, bytes, done);
                    else if (done)
                        done();
                });
        });
}

void SignedFile::finish(const core::HttpResponse& signature, const std::string& bytes, const std::function<void()>& done)
{
    install(signature, bytes);
    if (done)
        done();
}

void SignedFile::refuse() const
{
    core::logLine("Orvane " + m_kind.word + " (" + kChannel + "): not signed by its owner, refused; keeping the one in use");
}

void SignedFile::install(const core::HttpResponse& signature, const std::string& bytes)
{
    if (signature.status != 200 || !signatureVerifies(bytes, signature.body, catalogSigningKey()))
        return refuse();
    nlohmann::json dictionary;
    switch (m_kind.judge(bytes, dictionary)) {
    case Verdict::Drop:
        return;
    case Verdict::Refuse:
        return refuse();
    case Verdict::Install:
        break;
    }
    // The serial in use: the loaded copy's, else the verified cache's (the
    // transfer has loaded the module that checks it).
    auto inUse = m_current && !m_awaitingCache ? serialOf(*m_current) : [&]() -> std::optional<std::int64_t> {
        auto cached = verifiedCache();
        return cached ? serialOf(*cached) : std::nullopt;
    }();
    if (auto serial = serialOf(dictionary); serial && inUse && *serial < *inUse)
        return refuse();
    if (m_current && !m_awaitingCache && *m_current == dictionary)
        return;
    std::error_code ignored;
    fs::create_directories(dataFolder(), ignored);
    (void)core::writeFileAtomically(dataFolder() / m_kind.cacheName, bytes);
    (void)core::writeFileAtomically(dataFolder() / (m_kind.cacheName + ".sig"), signature.body);
    m_current = std::make_unique<nlohmann::json>(std::move(dictionary));
    m_awaitingCache = false;
    ++m_generation;
    if (m_kind.installed)
        m_kind.installed(*m_current);
}

} // namespace online
