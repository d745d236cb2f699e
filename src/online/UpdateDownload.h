#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace core {
class Environment;
}

namespace online {

// What `downloadUpdate` fetches and what it checks the bytes against.
struct UpdateArchive {
    std::string address; // https only
    std::string signature; // base64 Ed25519 signature of the archive
    std::string publicKey; // base64 of the 32-byte Ed25519 public key
    std::filesystem::path folder; // where the archive is kept
};

// How a download ended: the kept archive, or why there is none.
struct UpdateDownloadOutcome {
    enum class Failure {
        None,
        Transfer, // it couldn't be fetched or saved
        Signature, // it didn't match its signature
    };
    std::optional<std::filesystem::path> kept;
    Failure failure = Failure::None;
    std::string error; // for the log
};

inline constexpr size_t kMaxUpdateArchiveBytes = 512 * 1024 * 1024;
inline constexpr std::chrono::seconds kUpdateDownloadIdleTimeout { 60 };

// The file name an archive's address gives in the folder: its last path
// piece when that is a plain name, else "update-archive".
std::string updateArchiveName(const std::string& address);

// Writes `bytes` as the archive's file in its folder and keeps it only when
// they match the signature; otherwise the file is deleted. Blocking.
UpdateDownloadOutcome keepSignedArchive(const UpdateArchive& archive, const std::string& bytes);

// Fetches the archive over https with the shared HTTP client, then checks
// and keeps it on a worker. `completion` runs once, on the main loop.
void downloadUpdate(core::Environment& environment, UpdateArchive archive, std::function<void(UpdateDownloadOutcome)> completion);

} // namespace online
