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

    // POSTs the form (30 s idle limit, JSON asked for) and hands the answer,
    // read with readTokenAnswer, to `done` on the main loop.
    using Done = std::function<void(core::Result<nlohmann::json>)>;
    static void sendTokenRequest(const std::string& tokenURL, const std::map<std::string, std::string>& form, Done done);
};

} // namespace connections
