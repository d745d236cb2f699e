#pragma once

#include "core/Result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace builder {

inline constexpr const char* kHashMismatch = "A download didn't match its published hash";
inline constexpr const char* kUnpackFailed = "A download couldn't be unpacked";

// "sha512-" and the standard base64 (with its padding) of the SHA-512 of `bytes`.
std::string subresourceIntegrity(std::string_view bytes);

// The body of an HTTP 200 answer for an https `address` as text, fetched on
// the calling thread. Any other status fails with "Download failed: " and the address.
core::Result<std::string> fetchText(const std::string& address);

struct KitDownload {
    std::string address;
    std::optional<std::string> sha512; // an integrity text the tarball must have
    std::optional<std::string> sha256; // a hex digest it must have, in either case
    std::filesystem::path destination;
    int stripComponents = 0;
    // A private folder of the person's, for the tarball while it is checked.
    std::filesystem::path temporaryFolder;
};

// Fetches one tarball over https on the calling thread, checks it against every digest given, then empties the
// destination and unpacks the tarball into it. A tarball that fails a check
// leaves the destination as it was. `progress` gets the fraction fetched.
core::Result<void> downloadVerifyUnpack(const KitDownload& download, const std::function<void(double)>& progress);

} // namespace builder
