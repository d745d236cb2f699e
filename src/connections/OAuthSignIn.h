#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace connections {

// One sign-in of the person in their browser with the OAuth authorization
// code grant and PKCE (S256), over a redirect to a loopback listener.
class OAuthSignIn {
public:
    // Base64 with "-" and "_" for "+" and "/", no "=".
    static std::string base64url(std::string_view bytes);
    // `count` bytes of OpenSSL's secure generator in base64url; none when it has no entropy.
    static std::optional<std::string> randomBase64url(size_t count);
    // The S256 challenge of a PKCE verifier: its SHA-256 digest in base64url.
    static std::string codeChallenge(const std::string& verifier);
};

} // namespace connections
