#include "builder/MessagesEngine.h"

#include "core/DispatchQueue.h"
#include "core/ParseJson.h"
#include "online/Backend.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace builder {

namespace {

nlohmann::json contentBlocks(const AppAI::Question& question)
{
    auto blocks = nlohmann::json::array();
    for (const auto& picture : question.images)
        blocks.push_back({ { "type", "image" },
            { "source", { { "type", "base64" }, { "media_type", picture.mediaType }, { "data", picture.base64 } } } });
    blocks.push_back({ { "type", "text" }, { "text", question.prompt } });
    return blocks;
}

std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmedLine(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    return text.substr(start);
}

size_t collectBody(char* data, size_t size, size_t count, void* context)
{
    auto* body = static_cast<std::string*>(context);
    body->append(data, size * count);
    return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* context)
{
    auto* headers = static_cast<std::map<std::string, std::string>*>(context);
    std::string line(data, size * count);
    // A new status line starts a new response (after a 100 Continue, say).
    if (line.starts_with("HTTP/"))
        headers->clear();
    else if (auto colon = line.find(':'); colon != std::string::npos)
        (*headers)[lowerCased(trimmedLine(line.substr(0, colon)))] = trimmedLine(line.substr(colon + 1));
    return size * count;
}

} // namespace

std::string messagesModel(const std::optional<std::string>& model, bool best)
{
    if (!model)
        return best ? "claude-sonnet-5-5" : "claude-haiku-5-5";
    if (*model == "opus" || *model == "sonnet" || *model == "haiku")
        return "claude-" + *model + "-5-5";
    return *model;
}

nlohmann::json messagesRequestBody(const AppAI::Question& question)
{
    nlohmann::json message = { { "role", "user" } };
    if (question.images.empty())
        message["content"] = question.prompt;
    else
        message["content"] = contentBlocks(question);
    nlohmann::json body = {
        { "model", messagesModel(question.model, question.best) },
        { "max_tokens", kMaxTokens },
        { "messages", nlohmann::json::array({ message }) },
    };
    if (question.system)
        body["system"] = *question.system;
    return body;
}

void parseCreditsAIReply(const MessagesReply& reply, const AppAI::Report& report, const std::string& label)
{
    std::optional<nlohmann::json> object;
    if (reply.body) {
        auto parsed = core::parseJson(*reply.body);
        if (parsed.has_value() && parsed.value().is_object())
            object = std::move(parsed.value());
    }
    if (!object) {
        report(label + ": " + reply.transportError.value_or("no answer"), false, true);
        return;
    }
    bool outOfCredits = reply.status == 402;
    if (!object->empty() && object->contains("error") && (*object)["error"].is_object()) {
        const auto& error = (*object)["error"];
        auto message = error.contains("message") && error["message"].is_string() ? error["message"].get<std::string>()
                                                                                   : std::string("error");
        report(label + ": " + message, outOfCredits, true);
        return;
    }
    // A reply without an error object is still no answer when its status says it failed.
    if (reply.status < 200 || reply.status > 299) {
        report(label + ": HTTP " + std::to_string(reply.status), outOfCredits, true);
        return;
    }
    std::string text;
    if (object->contains("content") && (*object)["content"].is_array())
        for (const auto& block : (*object)["content"])
            if (block.is_object() && block.contains("text") && block["text"].is_string())
                text += block["text"].get<std::string>();
    auto capped = reply.headers.find("x-orvane-capped");
    bool cut = capped != reply.headers.end() && capped->second == "credits" && object->contains("stop_reason")
        && (*object)["stop_reason"] == "max_tokens";
    report(std::move(text), cut, false);
}

MessagesReply sendMessagesRequest(const MessagesRequest& request, const std::string& body)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    MessagesReply reply;
    CURL* handle = curl_easy_init();
    if (!handle) {
        reply.transportError = "the request couldn't be made";
        return reply;
    }
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // No "Expect: 100-continue" round trip before the body.
    headers = curl_slist_append(headers, "Expect:");
    std::string received;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, request.address.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(request.timeLimit.count()));
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    CURLcode code = curl_easy_perform(handle);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
    if (code != CURLE_OK) {
        reply.transportError = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code));
        return reply;
    }
    reply.body = std::move(received);
    return reply;
}

void anthropicMessagesRequest(MessagesRequest request, const std::string& label, const AppAI::Question& question,
    AppAI::Report report)
{
    request.headers.emplace_back("anthropic-version", kAnthropicVersion);
    request.headers.emplace_back("content-type", "application/json");
    std::string body = messagesRequestBody(question).dump();
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async([request = std::move(request), body = std::move(body), label, report = std::move(report)] {
            parseCreditsAIReply(sendMessagesRequest(request, body), report, label);
        });
}

void creditsAIRequest(const std::optional<std::string>& accessToken, const CreditsBackend& backend,
    const std::string& displayName, const AppAI::Question& question, AppAI::Report report)
{
    if (!accessToken) {
        report(displayName + "'s credits: can't reach " + displayName + " right now; try again in a moment", false, true);
        return;
    }
    MessagesRequest request;
    request.address = online::backendURL(backend.host, kCreditsMessagesPath);
    request.headers.emplace_back("Authorization", "Bearer " + *accessToken);
    request.headers.emplace_back("apikey", backend.publishableKey);
    if (question.source)
        request.headers.emplace_back("X-Orvane-Source", *question.source);
    anthropicMessagesRequest(std::move(request), displayName + "'s credits", question, std::move(report));
}

} // namespace builder
