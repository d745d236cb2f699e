#pragma once

#include "core/Result.h"
#include "host/BridgeReply.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace core {
struct HttpRequest;
struct HttpResponse;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace connections {

struct AccountProvider;

// Requests to a connected service with the person's key added by the host,
// and the refresh of OAuth tokens. A page never sees the key: every text of
// an answer has it masked. Main thread only; the network waits elsewhere,
// and a worker reads, masks and writes out each answer.
class ServiceRequests {
public:
    enum class Attempt { First, Retried };
    // An answer body above this size is refused whole.
    static constexpr size_t kAnswerByteLimit = 4 * 1024 * 1024;
    // A redirect to an address the provider allows is followed this often at most.
    static constexpr int kRedirectLimit = 5;
    // What the key is replaced with in answers.
    static constexpr const char* kMask = "\u2022\u2022\u2022";
    // The shortest piece of the key masked in a header field.
    static constexpr size_t kLeastPiece = 6;
    // A key's base64 is looked for when this many of its bytes encode whole.
    static constexpr size_t kLeastBase64Bytes = 6;

    // Sends the page's request for the app's connection to `providerId`, with
    // the key in the provider's header or in place of "{token}" in the
    // address (path or query only), refreshing an OAuth token that expires
    // within a minute or that the service refused with 401. Answers `reply`
    // exactly once: {status, ok, headers, body}, or a sentence.
    static void accountsFetch(host::HTMLExperienceWindowController& app, const std::string& providerId, const AccountProvider& provider,
        const std::string& url, const nlohmann::json& init, Attempt attempt, host::BridgeReply reply);

    // Refreshes the tokens of the app's connection for the service id and
    // stores them. `done` runs once: with nothing when the new tokens are
    // stored, else with the sentence.
    using RefreshDone = std::function<void(std::optional<std::string> failure)>;
    static void refreshConnection(host::HTMLExperienceWindowController& app, const std::string& serviceId, RefreshDone done);

    // The request of a page's options for an address that already carries
    // the key where it goes: method, header fields, body and idle limit.
    static core::HttpRequest authorisedRequest(const AccountProvider& provider, const std::string& url, const std::string& token,
        bool keyInAddress, const nlohmann::json& init);
    // The address to send: "{token}" replaced by the key and the whole parsed
    // once, in the form that is then both checked and sent.
    static core::Result<std::string> addressWithKey(const AccountProvider& provider, const std::string& url, const std::string& token);
    // The answer object of a response, the token masked in every text.
    static nlohmann::json answerObject(const core::HttpResponse& response, const std::string& token);
    // Every occurrence of a non-empty token replaced by kMask.
    static std::string masked(std::string text, const std::string& token);
    // The texts that spell the key in an answer: itself, percent-encoded,
    // and its stretches of base64 (standard and URL-safe); none for no key.
    static std::vector<std::string> keyForms(const std::string& token);
    static std::string maskedForms(std::string text, const std::vector<std::string>& forms);
    // Every piece of the key of kLeastPiece characters or more (all of a
    // shorter key) replaced by kMask: for a key split over several fields.
    static std::string maskedPieces(std::string text, const std::string& token);
};

} // namespace connections
