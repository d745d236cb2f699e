#include "builder/MessagesEngine.h"

#include "core/DispatchQueue.h"
#include "core/HttpClient.h"
#include "core/ParseJson.h"
#include "online/Backend.h"

#include <nlohmann/json.hpp>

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
    core::HttpRequest post;
    post.method = "POST";
    post.url = request.address;
    post.headers = request.headers;
    post.body = body;
    post.totalTimeout = request.timeLimit;
    post.idleTimeout = request.timeLimit;
    auto response = core::HttpClient::perform(post, core::HttpErrorText::Detailed);
    MessagesReply reply;
    reply.status = response.status;
    if (!response.error.empty()) {
        reply.transportError = std::move(response.error);
        return reply;
    }
    for (auto& [name, value] : response.headers)
        reply.headers[name] = std::move(value);
    reply.body = std::move(response.body);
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
