#include "builder/AgentKitDownload.h"

#include "core/Base64.h"
#include "core/HttpClient.h"
#include "core/PrivateFolder.h"
#include "core/Process.h"
#include "core/Sha256.h"
#include "core/Uuid.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>

namespace builder {

namespace {

// Far above any checksums file, and above any tarball of the kit.
constexpr size_t kMaxTextBytes = 1024 * 1024;
constexpr size_t kMaxTarballBytes = 512 * 1024 * 1024;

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

std::string failedDownload(const std::string& address)
{
    return "Download failed: " + address;
}

// The body of an HTTP 200 answer over https, fetched on this thread.
core::Result<std::string> fetch(const std::string& address, size_t maxBytes, const std::function<void(double)>* progress)
{
    core::HttpRequest request;
    request.url = address;
    request.secureOnly = true;
    request.followRedirects = true;
    // Like a session's request timeout: a minute without a byte ends it.
    request.idleTimeout = std::chrono::seconds(60);
    request.maxBodyBytes = maxBytes;
    double reported = 0;
    if (progress) {
        request.progress = [&](double fraction) {
            reported = fraction;
            (*progress)(fraction);
        };
    }
    auto response = core::HttpClient::perform(request);
    if (response.status == 0)
        return core::Error(response.error.empty() ? failedDownload(address) : response.error);
    if (response.status != 200)
        return core::Error(failedDownload(address));
    if (progress && reported < 1)
        (*progress)(1);
    return std::move(response.body);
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
    return "sha512-" + core::encodeBase64(core::sha512Digest(bytes));
}

core::Result<std::string> fetchText(const std::string& address)
{
    return fetch(address, kMaxTextBytes, nullptr);
}

core::Result<void> downloadVerifyUnpack(const KitDownload& download, const std::function<void(double)>& progress)
{
    ASSIGN_OR_RETURN(auto bytes, fetch(download.address, kMaxTarballBytes, &progress));
    if (download.sha512 && subresourceIntegrity(bytes) != *download.sha512)
        return core::Error(kHashMismatch);
    if (download.sha256 && core::sha256Hex(bytes) != lowerCased(*download.sha256))
        return core::Error(kHashMismatch);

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
    std::ofstream stream(tarball, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    stream.close();
    if (!stream)
        return core::Error("The download couldn't be saved");
    return unpack(tarball, download);
}

} // namespace builder
