#include "online/UpdateDownload.h"

#include "core/Base64.h"
#include "core/DispatchQueue.h"
#include "core/Ed25519.h"
#include "core/Environment.h"
#include "core/HttpClient.h"
#include "core/Url.h"


#include <algorithm>
#include <fstream>
#include <memory>

namespace online {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFallbackName = "update-archive";

bool isPlainName(const std::string& name)
{
    return !name.empty() && name.size() <= 128 && name.front() != '.'
        && std::all_of(name.begin(), name.end(), [](unsigned char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '+';
           });
}

UpdateDownloadOutcome failed(UpdateDownloadOutcome::Failure failure, std::string error)
{
    return { std::nullopt, failure, std::move(error) };
}

} // namespace

std::string updateArchiveName(const std::string& address)
{
    std::string name;
    if (auto url = core::Url::parse(address)) {
        const auto& path = url->path();
        name = path.substr(path.rfind('/') + 1);
    }
    return isPlainName(name) ? name : kFallbackName;
}

UpdateDownloadOutcome keepSignedArchive(const UpdateArchive& archive, const std::string& bytes)
{
    std::error_code error;
    fs::create_directories(archive.folder, error);
    if (error)
        return failed(UpdateDownloadOutcome::Failure::Transfer, "the update couldn't be saved: " + error.message());
    auto kept = archive.folder / updateArchiveName(archive.address);
    auto partial = kept;
    partial += ".part";
    {
        std::ofstream stream(partial, std::ios::binary | std::ios::trunc);
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        stream.close();
        if (!stream) {
            fs::remove(partial, error);
            return failed(UpdateDownloadOutcome::Failure::Transfer, "the update couldn't be saved in " + archive.folder.string());
        }
    }
    auto key = core::decodeBase64(archive.publicKey);
    auto signature = core::decodeBase64(archive.signature);
    if (!key || !signature || !core::verifyEd25519(*key, bytes, *signature)) {
        fs::remove(partial, error);
        return failed(UpdateDownloadOutcome::Failure::Signature,
            "the downloaded update didn't match its signature and was deleted: " + archive.address);
    }
    fs::rename(partial, kept, error);
    if (error) {
        fs::remove(partial, error);
        return failed(UpdateDownloadOutcome::Failure::Transfer, "the update couldn't be saved in " + archive.folder.string());
    }
    return { kept, UpdateDownloadOutcome::Failure::None, {} };
}

void downloadUpdate(core::Environment& environment, UpdateArchive archive, std::function<void(UpdateDownloadOutcome)> completion)
{
    core::HttpRequest request;
    request.url = archive.address;
    request.secureOnly = true;
    request.followRedirects = true;
    request.idleTimeout = kUpdateDownloadIdleTimeout;
    request.maxBodyBytes = kMaxUpdateArchiveBytes;
    auto& loop = environment.loop();
    core::HttpClient::shared().send(std::move(request),
        [&loop, archive = std::move(archive), completion = std::move(completion)](core::HttpResponse response) mutable {
            if (response.status != 200) {
                auto reason = response.status ? "the update's download answered " + std::to_string(response.status) : response.error;
                completion(failed(UpdateDownloadOutcome::Failure::Transfer, reason + ": " + archive.address));
                return;
            }
            // Writing and checking a large archive stays off the main thread.
            auto bytes = std::make_shared<std::string>(std::move(response.body));
            core::globalQueue(core::QueuePriority::Utility)
                .async(loop, [archive = std::move(archive), bytes] { return keepSignedArchive(archive, *bytes); }, std::move(completion));
        });
}

} // namespace online
