#include "connections/OAuthSignIn.h"

#include "core/Base64.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <vector>

namespace connections {

std::string OAuthSignIn::base64url(std::string_view bytes)
{
    std::string text;
    for (char c : core::encodeBase64(bytes)) {
        if (c == '+')
            text += '-';
        else if (c == '/')
            text += '_';
        else if (c != '=')
            text += c;
    }
    return text;
}

std::optional<std::string> OAuthSignIn::randomBase64url(size_t count)
{
    std::vector<unsigned char> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return std::nullopt;
    return base64url({ reinterpret_cast<const char*>(bytes.data()), bytes.size() });
}

std::string OAuthSignIn::codeChallenge(const std::string& verifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64url({ reinterpret_cast<const char*>(digest), sizeof digest });
}

} // namespace connections
