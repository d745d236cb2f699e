#include "builder/AgentKitDownload.h"

#include "core/PrivateFolder.h"
#include "core/Process.h"
#include "core/Sha256.h"
#include "core/Uuid.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

namespace builder {

namespace {

std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string upperCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string digest(const EVP_MD* kind, std::string_view bytes)
{
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), value, &length, kind, nullptr);
    return std::string(reinterpret_cast<const char*>(value), length);
}

std::string failedDownload(const std::string& address)
{
    return "Download failed: " + address;
}

// One transfer of the curl handle's address into `sink`; fails unless the answer is an HTTP 200.
class Transfer {
public:
    using Sink = std::function<bool(const char* data, size_t size)>;

    Transfer(const std::string& address, Sink sink, const std::function<void(double)>* progress)
        : m_address(address)
        , m_sink(std::move(sink))
        , m_progress(progress)
    {
        static std::once_flag initialised;
        std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    core::Result<void> run()
    {
        CURL* handle = curl_easy_init();
        if (!handle)
            return core::Error(failedDownload(m_address));
        curl_easy_setopt(handle, CURLOPT_URL, m_address.c_str());
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        // Like a session's request timeout: a minute without a byte ends it.
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 60L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::write);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
        if (m_progress) {
            curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Transfer::advance);
            curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
        }
        CURLcode code = curl_easy_perform(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(handle);
        if (m_sinkFailed)
            return core::Error("The download couldn't be saved");
        if (code != CURLE_OK)
            return core::Error(curl_easy_strerror(code));
        if (status != 200)
            return core::Error(failedDownload(m_address));
        if (m_progress && m_reported < 1)
            (*m_progress)(1);
        return core::ok();
    }

private:
    static size_t write(char* data, size_t size, size_t count, void* context)
    {
        auto* self = static_cast<Transfer*>(context);
        if (!self->m_sink(data, size * count)) {
            self->m_sinkFailed = true;
            return 0;
        }
        return size * count;
    }

    static int advance(void* context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
    {
        auto* self = static_cast<Transfer*>(context);
        if (total <= 0)
            return 0;
        double fraction = std::clamp(static_cast<double>(now) / static_cast<double>(total), 0.0, 1.0);
        if (fraction != self->m_reported) {
            self->m_reported = fraction;
            (*self->m_progress)(fraction);
        }
        return 0;
    }

    std::string m_address;
    Sink m_sink;
    const std::function<void(double)>* m_progress;
    double m_reported = 0;
    bool m_sinkFailed = false;
};

core::Result<std::string> readWhole(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return core::Error("The download couldn't be read");
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad())
        return core::Error("The download couldn't be read");
    return bytes;
}

core::Result<void> unpack(const std::filesystem::path& tarball, const KitDownload& download)
{
    std::error_code ignored;
    std::filesystem::remove_all(download.destination, ignored);
    std::error_code error;
    std::filesystem::create_directories(download.destination, error);
    if (error)
        return core::Error(error.message());
    core::ProcessOptions options;
    options.arguments = { "/usr/bin/tar", "-xzf", tarball.string(), "-C", download.destination.string() };
    if (download.stripComponents > 0)
        options.arguments.insert(options.arguments.end(), { "--strip-components", std::to_string(download.stripComponents) });
    ASSIGN_OR_RETURN(auto result, core::runProcess(options));
    if (result.exitCode != 0)
        return core::Error(kUnpackFailed);
    return core::ok();
}

} // namespace

std::string subresourceIntegrity(std::string_view bytes)
{
    auto value = digest(EVP_sha512(), bytes);
    std::string encoded(4 * ((value.size() + 2) / 3), '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
        reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
    encoded.resize(static_cast<size_t>(length));
    return "sha512-" + encoded;
}

core::Result<std::string> fetchText(const std::string& address)
{
    std::string text;
    Transfer transfer(address, [&](const char* data, size_t size) {
        text.append(data, size);
        return true;
    }, nullptr);
    RETURN_IF_ERROR(transfer.run());
    return text;
}

core::Result<void> downloadVerifyUnpack(const KitDownload& download, const std::function<void(double)>& progress)
{
    RETURN_IF_ERROR(core::checkPrivateFolder(download.temporaryFolder, core::CreateFolder::Yes));
    ASSIGN_OR_RETURN(auto uuid, core::makeUUID());
    auto tarball = download.temporaryFolder / (upperCased(uuid) + ".tgz");
    RETURN_IF_ERROR(core::createPrivateFile(tarball));
    // The tarball goes whatever the outcome.
    struct Removal {
        std::filesystem::path path;
        ~Removal()
        {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } removal { tarball };

    std::FILE* file = std::fopen(tarball.c_str(), "wb");
    if (!file)
        return core::Error("The download couldn't be saved");
    Transfer transfer(download.address, [file](const char* data, size_t size) { return std::fwrite(data, 1, size, file) == size; },
        &progress);
    auto fetched = transfer.run();
    bool closed = std::fclose(file) == 0;
    RETURN_IF_ERROR(fetched);
    if (!closed)
        return core::Error("The download couldn't be saved");

    ASSIGN_OR_RETURN(auto bytes, readWhole(tarball));
    if (download.sha512 && subresourceIntegrity(bytes) != *download.sha512)
        return core::Error(kHashMismatch);
    if (download.sha256 && core::sha256Hex(bytes) != lowerCased(*download.sha256))
        return core::Error(kHashMismatch);
    return unpack(tarball, download);
}

} // namespace builder
