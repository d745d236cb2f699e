#pragma once

#include "core/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace connections {

// The requests to an OAuth token endpoint (a refresh, a code exchange) and
// the reading of its answers.
class TokenRequests {
public:
    // Which characters a form value keeps as they are.
    using AllowedCharacters = bool (*)(char32_t);
    // Letters, marks and digits of any script, and "-", ".", "_", "~".
    static bool tokenFormCharacter(char32_t character);

    // One "name=value" text per entry, the name as it is and the value
    // percent-encoded byte by byte (upper-case hex) outside `allowed`. A value
    // that is not UTF-8 comes out empty.
    static std::vector<std::string> formEncoded(const std::map<std::string, std::string>& fields, AllowedCharacters allowed);

    // The endpoint's JSON object, or why there is none: its
    // "error_description" (else its "error"), the transport error, or
    // "no answer from the sign-in". The status code is not looked at.
    static core::Result<nlohmann::json> readTokenAnswer(const std::optional<std::string>& body, const std::optional<std::string>& transportError);

    // A client that authenticates to the token endpoint with HTTP Basic.
    struct ClientCredentials {
        std::string id;
        std::string secret;
    };
    // The record's value for such a client's authentication method.
    static constexpr const char* kClientSecretBasic = "client_secret_basic";
    // "Basic " and the base64 of the form-encoded id, ":" and the form-encoded secret.
    static std::string basicAuthorization(const ClientCredentials& client);

    // POSTs the form (30 s idle limit, JSON asked for), with the client's
    // credentials in an Authorization field when given, and hands the
    // answer, read with readTokenAnswer, to `done` on the main loop.
    using Done = std::function<void(core::Result<nlohmann::json>)>;
    static void sendTokenRequest(const std::string& tokenURL, const std::map<std::string, std::string>& form, Done done,
        const std::optional<ClientCredentials>& basic = std::nullopt);
};

} // namespace connections
