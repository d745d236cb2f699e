#include "connections/TokenRequests.h"

#include "core/Base64.h"
#include "core/HttpClient.h"
#include "core/ParseJson.h"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace connections {

namespace {

constexpr std::chrono::seconds kTokenRequestTime { 30 };
// No answer is held whole beyond this size.
constexpr size_t kTokenAnswerBytes = 64 * 1024 * 1024;

std::optional<std::string> percentEncoded(const std::string& value, TokenRequests::AllowedCharacters allowed)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    int32_t length = static_cast<int32_t>(value.size());
    for (int32_t index = 0; index < length;) {
        int32_t start = index;
        UChar32 character;
        U8_NEXT(value.data(), index, length, character);
        if (character < 0)
            return std::nullopt;
        if (allowed(static_cast<char32_t>(character))) {
            encoded.append(value, static_cast<size_t>(start), static_cast<size_t>(index - start));
            continue;
        }
        for (int32_t at = start; at < index; ++at) {
            auto byte = static_cast<unsigned char>(value[static_cast<size_t>(at)]);
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return encoded;
}

std::string textOf(const nlohmann::json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

} // namespace

bool TokenRequests::tokenFormCharacter(char32_t character)
{
    if (character == U'-' || character == U'.' || character == U'_' || character == U'~')
        return true;
    auto category = U_GET_GC_MASK(static_cast<UChar32>(character));
    return (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::vector<std::string> TokenRequests::formEncoded(const std::map<std::string, std::string>& fields, AllowedCharacters allowed)
{
    std::vector<std::string> texts;
    for (const auto& [name, value] : fields)
        texts.push_back(name + "=" + percentEncoded(value, allowed).value_or(""));
    return texts;
}

core::Result<nlohmann::json> TokenRequests::readTokenAnswer(const std::optional<std::string>& body, const std::optional<std::string>& transportError)
{
    if (body && !body->empty()) {
        auto parsed = core::parseJson(*body);
        if (parsed.has_value() && parsed.value().is_object()) {
            const auto& object = parsed.value();
            if (object.contains("error")) {
                auto description = object.find("error_description");
                return core::Error(textOf(description != object.end() ? *description : object["error"]));
            }
            return std::move(parsed).value();
        }
    }
    if (transportError && !transportError->empty())
        return core::Error(*transportError);
    return core::Error("no answer from the sign-in");
}

std::string TokenRequests::basicAuthorization(const ClientCredentials& client)
{
    auto encoded = [](const std::string& text) { return percentEncoded(text, &tokenFormCharacter).value_or(""); };
    return "Basic " + core::encodeBase64(encoded(client.id) + ":" + encoded(client.secret));
}

void TokenRequests::sendTokenRequest(const std::string& tokenURL, const std::map<std::string, std::string>& form, Done done,
    const std::optional<ClientCredentials>& basic)
{
    core::HttpRequest request;
    request.method = "POST";
    request.url = tokenURL;
    request.idleTimeout = kTokenRequestTime;
    request.maxBodyBytes = kTokenAnswerBytes;
    request.headers = { { "Content-Type", "application/x-www-form-urlencoded" }, { "Accept", "application/json" } };
    if (basic)
        request.headers.emplace_back("Authorization", basicAuthorization(*basic));
    std::string body;
    for (const auto& field : formEncoded(form, &tokenFormCharacter)) {
        if (!body.empty())
            body += '&';
        body += field;
    }
    request.body = std::move(body);
    core::HttpClient::shared().send(std::move(request), [done = std::move(done)](core::HttpResponse response) {
        std::optional<std::string> body;
        if (response.status != 0)
            body = std::move(response.body);
        std::optional<std::string> error;
        if (!response.error.empty())
            error = std::move(response.error);
        done(readTokenAnswer(body, error));
    });
}

} // namespace connections
