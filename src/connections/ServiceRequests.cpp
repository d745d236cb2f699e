#include "connections/ServiceRequests.h"

#include "connections/AccountProvider.h"
#include "connections/Connections.h"
#include "connections/JsonFields.h"
#include "connections/ParsedUrl.h"
#include "connections/TokenRequests.h"
#include "core/AsciiText.h"
#include "core/Base64.h"
#include "core/Environment.h"
#include "core/HttpClient.h"
#include "core/ParseJson.h"
#include "host/HTMLExperienceWindowController.h"

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string_view>

namespace connections {

namespace {

using nlohmann::json;

constexpr const char* kPlaceholder = "{token}";
// Stands for the key while the address is checked: a host name can hold it.
constexpr const char* kMarker = "zelkaikeymarker";
constexpr std::chrono::seconds kExpiryMargin { 60 };
constexpr double kDefaultTimeout = 60;
constexpr double kLeastTimeout = 1;
constexpr double kMostTimeout = 120;

bool sameName(const std::string& a, const std::string& b)
{
    return core::asciiLowered(a) == core::asciiLowered(b);
}

using Headers = std::vector<std::pair<std::string, std::string>>;

void setHeader(Headers& headers, const std::string& name, const std::string& value)
{
    auto found = std::find_if(headers.begin(), headers.end(), [&name](const auto& field) { return sameName(field.first, name); });
    if (found != headers.end())
        *found = { name, value };
    else
        headers.emplace_back(name, value);
}

// A field that would end its line early, or no field name at all, is left
// out. A field name is an HTTP token, as a method is.
bool isSendableField(const std::string& name, const std::string& value)
{
    static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
    bool nameOk = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7F && kSeparators.find(c) == std::string_view::npos;
    });
    return nameOk && value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// The fields a web page may not set on its requests: they would change
// where the request goes, how it is framed, or whose it is.
bool isForbiddenField(const std::string& name, const std::string& value)
{
    static const std::vector<std::string> kForbidden = { "accept-charset", "accept-encoding", "access-control-request-headers",
        "access-control-request-method", "connection", "content-length", "cookie", "cookie2", "date", "dnt", "expect", "host",
        "keep-alive", "origin", "referer", "set-cookie", "te", "trailer", "transfer-encoding", "upgrade", "via" };
    auto lowered = core::asciiLowered(name);
    if (lowered.starts_with("proxy-") || lowered.starts_with("sec-"))
        return true;
    if (std::find(kForbidden.begin(), kForbidden.end(), lowered) != kForbidden.end())
        return true;
    // A method override may not name a method a page can't use.
    if (lowered == "x-http-method" || lowered == "x-http-method-override" || lowered == "x-method-override") {
        auto methods = core::asciiLowered(value);
        for (const char* method : { "connect", "trace", "track" })
            if (methods.find(method) != std::string::npos)
                return true;
    }
    return false;
}

bool hasHeader(const Headers& headers, const std::string& name)
{
    return std::any_of(headers.begin(), headers.end(), [&name](const auto& field) { return sameName(field.first, name); });
}

void removeHeader(Headers& headers, const std::string& name)
{
    std::erase_if(headers, [&name](const auto& field) { return sameName(field.first, name); });
}

std::optional<double> numberIn(const json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

bool isValidUtf8(const std::string& bytes)
{
    int32_t length = static_cast<int32_t>(bytes.size());
    for (int32_t index = 0; index < length;) {
        UChar32 character;
        U8_NEXT(bytes.data(), index, length, character);
        if (character < 0)
            return false;
    }
    return true;
}

// A header value that is not UTF-8 is read as ISO Latin-1, as HTTP once meant.
std::string headerText(const std::string& value)
{
    if (isValidUtf8(value))
        return value;
    std::string text;
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void answerError(const host::BridgeReply& reply, const std::string& sentence)
{
    reply(nullptr, &sentence);
}

// One page call on its way: the request as sent now and how often it was redirected.
struct Exchange {
    core::WeakPtr<host::HTMLExperienceWindowController> app;
    std::string providerId;
    AccountProvider provider;
    std::string url;
    json init;
    ServiceRequests::Attempt attempt;
    host::BridgeReply reply;
    std::string token;
    core::HttpRequest request;
    int redirects = 0;
};

// The next request of a redirect answer that may be followed; none when it stays the answer.
std::optional<core::HttpRequest> redirected(const Exchange& exchange, const core::HttpResponse& response)
{
    if (!isRedirectStatus(response.status) || exchange.redirects >= ServiceRequests::kRedirectLimit)
        return std::nullopt;
    auto target = redirectAddress(exchange.request.url, response.header("location"));
    // The key goes with the request: only to an address it may go to.
    if (!target || !exchange.provider.allows(*target))
        return std::nullopt;
    auto next = exchange.request;
    next.url = *target;
    bool becomesGet = (response.status == 303 && next.method != "HEAD") || ((response.status == 301 || response.status == 302) && next.method == "POST");
    if (becomesGet) {
        next.method = "GET";
        next.body.clear();
        removeHeader(next.headers, "Content-Type");
    }
    return next;
}

void send(std::shared_ptr<Exchange> exchange);

void answered(std::shared_ptr<Exchange> exchange, core::HttpResponse response)
{
    if (auto next = redirected(*exchange, response)) {
        exchange->request = std::move(*next);
        ++exchange->redirects;
        send(std::move(exchange));
        return;
    }
    const auto& reply = exchange->reply;
    if (response.status == 0) {
        std::string reason = response.error.empty() ? std::string("no answer") : response.error;
        if (reason == core::kBodyTooLarge)
            reason = "the answer is larger than " + std::to_string(ServiceRequests::kAnswerByteLimit / (1024 * 1024)) + " MB";
        answerError(reply, ServiceRequests::masked(exchange->provider.name + ": " + reason, exchange->token));
        return;
    }
    auto* app = exchange->app.get();
    if (response.status == 401 && exchange->attempt == ServiceRequests::Attempt::First && app) {
        auto record = Connections::connectionForApp(exchange->providerId, *app);
        if (record && record->contains("refresh")) {
            ServiceRequests::refreshConnection(*app, exchange->providerId, [exchange](std::optional<std::string> failure) {
                auto* app = exchange->app.get();
                if (failure)
                    answerError(exchange->reply, *failure);
                else if (!app)
                    answerError(exchange->reply, exchange->providerId + " isn't connected");
                else
                    ServiceRequests::accountsFetch(*app, exchange->providerId, exchange->provider, exchange->url, exchange->init,
                        ServiceRequests::Attempt::Retried, exchange->reply);
            });
            return;
        }
    }
    // Parsing, masking and writing out megabytes of answer is a worker's job.
    host::replyFromWorker(core::env().loop(), exchange->reply, [response = std::move(response), token = exchange->token](const host::BridgeReply& reply) {
        auto object = ServiceRequests::answerObject(response, token);
        reply(&object, nullptr);
    });
}

void send(std::shared_ptr<Exchange> exchange)
{
    auto request = exchange->request;
    core::HttpClient::shared().send(std::move(request), [exchange = std::move(exchange)](core::HttpResponse response) mutable {
        answered(std::move(exchange), std::move(response));
    });
}

} // namespace

std::string ServiceRequests::masked(std::string text, const std::string& token)
{
    // An empty token would match everywhere and never move on.
    if (token.empty())
        return text;
    const std::string mask = kMask;
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + mask.size()))
        text.replace(at, token.size(), mask);
    return text;
}

core::Result<std::string> ServiceRequests::addressWithKey(const AccountProvider& provider, const std::string& url, const std::string& token)
{
    auto replaced = [&url](const std::string& with) {
        std::string text = url;
        const std::string placeholder = kPlaceholder;
        for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + with.size()))
            text.replace(at, placeholder.size(), with);
        return text;
    };
    if (url.find(kPlaceholder) != std::string::npos) {
        // The key may stand in the path or the query, where it changes neither
        // where the request goes nor whom it names.
        auto marked = parsedUrl(replaced(kMarker));
        if (!marked)
            return core::Error("not a web address: " + url);
        // The port is a number: a marker there fails to parse. The host holds an IPv6 zone.
        for (const auto& text : { std::optional<std::string>(marked->scheme()), marked->userInfo(), marked->host(), marked->fragment() }) {
            if (text && core::asciiLowered(*text).find(kMarker) != std::string::npos)
                return core::Error("{token} only goes in the path or query of an address");
        }
        if (token.find_first_of("/?#@ \t\r\n\v\f") != std::string::npos)
            return core::Error(provider.name + "'s key holds characters that can't go into an address");
    }
    auto parsed = parsedUrl(replaced(token));
    auto text = parsed ? std::optional<std::string>(parsed->toString()) : std::nullopt;
    if (!text)
        return core::Error("not a web address: " + url);
    if (!provider.allows(*text))
        return core::Error(provider.refusal(*text));
    return *text;
}

core::HttpRequest ServiceRequests::authorisedRequest(const AccountProvider& provider, const std::string& url, const std::string& token,
    bool keyInAddress, const json& init)
{
    core::HttpRequest request;
    request.url = url;
    request.followRedirects = false;
    request.maxBodyBytes = kAnswerByteLimit;
    double timeout = numberIn(init, "timeout").value_or(kDefaultTimeout);
    if (std::isnan(timeout))
        timeout = kDefaultTimeout;
    request.idleTimeout = std::chrono::seconds(static_cast<long>(std::ceil(std::clamp(timeout, kLeastTimeout, kMostTimeout))));
    if (auto method = textIn(init, "method")) {
        for (auto& c : *method)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        request.method = *method;
    }
    for (const auto& [name, value] : provider.extraHeaders)
        setHeader(request.headers, name, value);
    if (auto headers = init.find("headers"); headers != init.end() && headers->is_object()
        && std::all_of(headers->begin(), headers->end(), [](const json& value) { return value.is_string(); })) {
        for (const auto& [name, value] : headers->items()) {
            // The credential's field is the host's alone.
            if (!provider.header.empty() && sameName(name, provider.header))
                continue;
            if (!isSendableField(name, value.get<std::string>()) || isForbiddenField(name, value.get<std::string>()))
                continue;
            setHeader(request.headers, name, value.get<std::string>());
        }
    }
    if (!keyInAddress && !provider.header.empty())
        setHeader(request.headers, provider.header, provider.prefix + token);
    if (auto body = init.find("body"); body != init.end()) {
        if (body->is_string()) {
            request.body = body->get<std::string>();
        } else if (body->is_array() || body->is_object()) {
            try {
                request.body = body->dump();
                if (!hasHeader(request.headers, "Content-Type"))
                    setHeader(request.headers, "Content-Type", "application/json");
            } catch (const json::exception&) {
                request.body.clear();
            }
        }
    }
    return request;
}

std::vector<std::string> ServiceRequests::keyForms(const std::string& token)
{
    std::vector<std::string> forms;
    if (token.empty())
        return forms;
    auto add = [&forms](std::string form) {
        if (!form.empty() && std::find(forms.begin(), forms.end(), form) == forms.end())
            forms.push_back(std::move(form));
    };
    add(token);
    // Percent-encoded, with either case of hex digits, and as a form value.
    for (const char* hex : { "0123456789ABCDEF", "0123456789abcdef" }) {
        std::string encoded, form;
        for (char c : token) {
            auto byte = static_cast<unsigned char>(c);
            std::string escape = { '%', hex[byte >> 4], hex[byte & 0xF] };
            bool unreserved = std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~';
            encoded += unreserved ? std::string(1, c) : escape;
            form += unreserved ? std::string(1, c) : c == ' ' ? std::string("+") : escape;
        }
        add(encoded);
        add(form);
    }
    // Base64 of a text that holds the key (a whole header value, say) has
    // the key's own stretch in it, whatever stands before: one of three
    // alignments, each without the key's first bytes and its unaligned end.
    for (size_t skip = 0; skip < 3 && skip < token.size(); ++skip) {
        size_t whole = (token.size() - skip) / 3 * 3;
        if (whole < kLeastBase64Bytes)
            continue;
        auto encoded = core::encodeBase64(std::string_view(token).substr(skip, whole));
        auto urlSafe = encoded;
        std::replace(urlSafe.begin(), urlSafe.end(), '+', '-');
        std::replace(urlSafe.begin(), urlSafe.end(), '/', '_');
        add(encoded);
        add(urlSafe);
    }
    return forms;
}

std::string ServiceRequests::maskedForms(std::string text, const std::vector<std::string>& forms)
{
    for (const auto& form : forms)
        text = masked(std::move(text), form);
    return text;
}

std::string ServiceRequests::maskedPieces(std::string text, const std::string& token)
{
    size_t least = std::min(token.size(), kLeastPiece);
    if (least == 0)
        return text;
    const std::string mask = kMask;
    for (size_t at = 0; at + least <= text.size();) {
        if (token.find(std::string_view(text).substr(at, least)) == std::string::npos) {
            ++at;
            continue;
        }
        size_t length = least;
        while (at + length < text.size() && length < token.size() && token.find(std::string_view(text).substr(at, length + 1)) != std::string::npos)
            ++length;
        text.replace(at, length, mask);
        at += mask.size();
    }
    return text;
}

namespace {

// Every string of a decoded answer, object keys too, with the key's forms masked.
json maskedStrings(const json& value, const std::vector<std::string>& forms)
{
    if (value.is_string())
        return ServiceRequests::maskedForms(value.get<std::string>(), forms);
    if (value.is_array()) {
        json items = json::array();
        for (const auto& item : value)
            items.push_back(maskedStrings(item, forms));
        return items;
    }
    if (value.is_object()) {
        json members = json::object();
        for (const auto& [name, member] : value.items())
            members[ServiceRequests::maskedForms(name, forms)] = maskedStrings(member, forms);
        return members;
    }
    return value;
}

} // namespace

json ServiceRequests::answerObject(const core::HttpResponse& response, const std::string& token)
{
    auto forms = keyForms(token);
    json headers = json::object();
    // A piece of the key in one field and the rest in another is masked too.
    for (const auto& [name, value] : response.headers)
        headers[maskedPieces(maskedForms(core::asciiLowered(name), forms), token)] = maskedPieces(maskedForms(headerText(value), forms), token);
    std::string bytes = response.body;
    bool text = isValidUtf8(bytes);
    if (text)
        bytes = maskedForms(std::move(bytes), forms);
    json body;
    // Escapes in JSON ("\u0073k-…") spell the key only once decoded.
    if (auto parsed = core::parseJson(bytes); parsed.has_value())
        body = maskedStrings(parsed.value(), forms);
    else if (text)
        body = bytes;
    return { { "status", response.status }, { "ok", response.status >= 200 && response.status <= 299 }, { "headers", std::move(headers) },
        { "body", std::move(body) } };
}

void ServiceRequests::accountsFetch(host::HTMLExperienceWindowController& app, const std::string& providerId, const AccountProvider& provider,
    const std::string& url, const json& init, Attempt attempt, host::BridgeReply reply)
{
    auto record = Connections::connectionForApp(providerId, app);
    auto token = record ? Connections::tokenOf(*record) : std::nullopt;
    if (!record || record->empty() || !token) {
        answerError(reply, providerId + " isn't connected");
        return;
    }
    auto expires = numberIn(*record, "expires");
    if (expires && secondsNow() + static_cast<double>(kExpiryMargin.count()) > *expires && record->contains("refresh") && attempt == Attempt::First) {
        refreshConnection(app, providerId,
            [weak = app.weakPtr(), providerId, provider, url, init = json(init), reply](std::optional<std::string> failure) {
                auto* app = weak.get();
                if (failure)
                    answerError(reply, *failure);
                else if (!app)
                    answerError(reply, providerId + " isn't connected");
                else
                    accountsFetch(*app, providerId, provider, url, init, Attempt::Retried, reply);
            });
        return;
    }
    auto address = addressWithKey(provider, url, *token);
    if (!address.has_value()) {
        answerError(reply, address.error().message());
        return;
    }
    // The method goes on the request line as it is: a token, nothing more.
    if (auto method = textIn(init, "method"); method && !isSendableField(*method, "")) {
        answerError(reply, "not an HTTP method: " + *method);
        return;
    }
    bool keyInAddress = url.find(kPlaceholder) != std::string::npos;
    auto exchange = std::make_shared<Exchange>(Exchange { app.weakPtr(), providerId, provider, url, init, attempt, std::move(reply), *token,
        authorisedRequest(provider, address.value(), *token, keyInAddress, init) });
    send(std::move(exchange));
}

void ServiceRequests::refreshConnection(host::HTMLExperienceWindowController& app, const std::string& serviceId, RefreshDone done)
{
    auto signInAgain = serviceId + ": sign in again";
    auto record = Connections::connectionForApp(serviceId, app);
    if (!record || record->empty()) {
        done(signInAgain);
        return;
    }
    auto refresh = textIn(*record, "refresh");
    auto stored = record->find("provider");
    auto provider = stored != record->end() && stored->is_object() ? providerFromStored(*stored) : std::nullopt;
    auto clientId = textIn(*record, "clientId");
    if (!refresh || !provider || !provider->tokenURL || !clientId) {
        done(signInAgain);
        return;
    }
    auto clientSecret = textIn(*record, "clientSecret");
    auto clientAuthMethod = textIn(*record, "clientAuthMethod");
    std::map<std::string, std::string> form = { { "grant_type", "refresh_token" }, { "refresh_token", *refresh }, { "client_id", *clientId } };
    std::optional<TokenRequests::ClientCredentials> basic;
    if (clientSecret && clientAuthMethod == TokenRequests::kClientSecretBasic)
        basic = TokenRequests::ClientCredentials { *clientId, *clientSecret };
    else if (clientSecret)
        form["client_secret"] = *clientSecret;
    if (provider->mcp) {
        if (auto server = parsedUrl(*provider->mcp)) {
            server->setQuery(std::nullopt);
            server->setFragment(std::nullopt);
            form["resource"] = server->toString();
        }
    }
    auto tokenURL = parsedUrl(*provider->tokenURL);
    auto tokenAddress = tokenURL ? std::optional<std::string>(tokenURL->toString()) : std::nullopt;
    if (!tokenAddress) {
        done(provider->name + ": sign in again (no token address)");
        return;
    }
    TokenRequests::sendTokenRequest(*tokenAddress, form,
        [weak = app.weakPtr(), provider = *provider, refresh = *refresh, clientId = *clientId, clientSecret, clientAuthMethod, done = std::move(done)](
            core::Result<json> answer) {
            if (!answer.has_value()) {
                done(provider.name + ": sign in again (" + answer.error().message() + ")");
                return;
            }
            const auto& object = answer.value();
            auto accessToken = textIn(object, "access_token");
            auto* app = weak.get();
            if (!accessToken || !app) {
                done(provider.name + ": sign in again");
                return;
            }
            Connections::SignInExtras extras;
            extras.refresh = textIn(object, "refresh_token").value_or(refresh);
            if (auto lifetime = numberIn(object, "expires_in"))
                extras.expires = std::chrono::system_clock::now()
                    + std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(*lifetime));
            extras.clientId = clientId;
            extras.clientSecret = clientSecret;
            extras.clientAuthMethod = clientAuthMethod;
            if (!Connections::storeSignInTokens(provider, *accessToken, extras, *app, Connections::TokensFrom::Refresh)) {
                done(provider.name + ": sign in again (the keyring didn't keep the new key)");
                return;
            }
            done(std::nullopt);
        },
        basic);
}

} // namespace connections
