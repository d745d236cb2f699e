#include "online/OrvaneCredits.h"

#include "core/Environment.h"
#include "core/HttpClient.h"
#include "core/IsoDate.h"
#include "core/JsonNumbers.h"
#include "core/NotificationCenter.h"
#include "core/Url.h"
#include "core/UserDefaults.h"
#include "online/Backend.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace online {

namespace {

using nlohmann::json;

constexpr std::chrono::seconds kCreditsTimeout { 20 };
constexpr const char* kCheckoutUserItem = "checkout[custom][user_id]";

std::string lowerASCII(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Every byte but the unreserved ones as %XX.
std::string percentEncoded(std::string_view text)
{
    // Lower-case digits, as the pages have always been given them.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'
            || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

const std::string* textAt(const json& object, const char* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

std::optional<double> numberAt(const json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

std::optional<OrvaneCredits::Plan> parsePlan(const json& entry, std::string_view domain)
{
    auto id = textAt(entry, "id");
    auto credits = entry.contains("credits") ? core::jsonInteger(entry["credits"]) : std::nullopt;
    auto url = entry.contains("url") ? OrvaneCredits::paymentPageURL(entry["url"], domain) : std::nullopt;
    if (!id || !credits || !url)
        return std::nullopt;
    return OrvaneCredits::Plan { *id, *credits, numberAt(entry, "price").value_or(0), *url, numberAt(entry, "min") };
}

OrvaneCredits::Subscription parseSubscription(const std::string& id, const json& object, std::string_view domain)
{
    OrvaneCredits::Subscription subscription;
    subscription.id = id;
    if (auto credits = object.find("credits"); credits != object.end())
        subscription.credits = core::jsonInteger(*credits);
    if (auto status = textAt(object, "status"))
        subscription.status = *status;
    if (auto renews = textAt(object, "renews_at"))
        subscription.renews = OrvaneCredits::parseBackendDate(*renews);
    if (auto manage = object.find("manage"); manage != object.end())
        subscription.manage = OrvaneCredits::paymentPageURL(*manage, domain);
    return subscription;
}

} // namespace

OrvaneCredits::OrvaneCredits(core::Environment& environment)
    : m_environment(environment)
{
}

OrvaneCredits& OrvaneCredits::shared()
{
    return core::env().shared<OrvaneCredits>();
}

void OrvaneCredits::fetchCredits(const std::optional<std::string>& accessToken, Completion completion)
{
    auto host = backendHost();
    if (!accessToken || !host) {
        completion(std::nullopt);
        return;
    }
    core::HttpRequest request;
    request.url = backendURL(*host, "functions/v1/me");
    request.headers = { { "Authorization", "Bearer " + *accessToken }, { "apikey", backendPublishableKey() } };
    request.idleTimeout = kCreditsTimeout;
    core::HttpClient::shared().send(std::move(request), [weak = m_weakFactory.makeWeakPtr(), completion = std::move(completion)](core::HttpResponse response) {
        auto* self = weak.get();
        if (!self)
            return;
        json reply;
        if (response.status == 200 && !response.body.empty())
            reply = json::parse(response.body, nullptr, false);
        if (reply.is_discarded() || !reply.is_object())
            reply = nullptr;
        self->applyCreditsReply(reply, completion);
    });
}

void OrvaneCredits::applyCreditsReply(const json& reply, const Completion& completion)
{
    if (!reply.is_object()) {
        completion(std::nullopt);
        return;
    }
    auto credits = parseCredits(reply);
    if (!creditsBought() && (credits.balance > 0 || credits.subscription || credits.spentThisMonth > 0)) {
        auto& defaults = m_environment.defaults();
        defaults.set(defaults.profileKey(kCreditsBoughtKey), true);
        m_environment.notifications().post(kCreditsBought);
    }
    completion(std::move(credits));
}

bool OrvaneCredits::creditsBought() const
{
    auto& defaults = m_environment.defaults();
    return defaults.boolean(defaults.profileKey(kCreditsBoughtKey));
}

bool OrvaneCredits::creditsRanOut() const
{
    auto& defaults = m_environment.defaults();
    return defaults.boolean(defaults.profileKey(kCreditsRanOutKey));
}

void OrvaneCredits::setCreditsRanOut(bool ranOut)
{
    if (creditsRanOut() == ranOut)
        return;
    auto& defaults = m_environment.defaults();
    defaults.set(defaults.profileKey(kCreditsRanOutKey), ranOut);
    m_environment.notifications().post(kCreditsRanOutChanged);
}

OrvaneCredits::Credits OrvaneCredits::parseCredits(const json& reply)
{
    auto domain = paymentProviderDomain();
    Credits credits;
    auto plans = reply.find("plans");
    if (plans != reply.end() && plans->is_array()
        && std::all_of(plans->begin(), plans->end(), [](const json& entry) { return entry.is_object(); })) {
        for (const auto& entry : *plans)
            if (auto kind = textAt(entry, "kind"); kind && *kind == "subscription")
                if (auto plan = parsePlan(entry, domain))
                    credits.plans.push_back(std::move(*plan));
        // Only the first top-up entry counts, even when it is refused.
        for (const auto& entry : *plans)
            if (auto kind = textAt(entry, "kind"); kind && *kind == "topup") {
                credits.topUp = parsePlan(entry, domain);
                break;
            }
    }
    if (auto subscription = reply.find("subscription"); subscription != reply.end() && subscription->is_object())
        if (auto id = textAt(*subscription, "id"))
            credits.subscription = parseSubscription(*id, *subscription, domain);
    credits.balance = numberAt(reply, "balance").value_or(0);
    credits.spentThisMonth = numberAt(reply, "spent_this_month").value_or(0);
    if (auto sources = reply.find("by_source"); sources != reply.end() && sources->is_object()) {
        for (const auto& [source, spent] : sources->items()) {
            if (!spent.is_number()) {
                credits.bySource.clear();
                break;
            }
            credits.bySource[source] = spent.get<double>();
        }
    }
    return credits;
}

std::optional<std::string> OrvaneCredits::paymentPageURL(const json& value, std::string_view domain)
{
    if (!value.is_string() || domain.empty())
        return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    auto url = core::Url::parse(text);
    if (!url)
        return std::nullopt;
    auto host = url->host();
    if (url->scheme() != "https" || !host)
        return std::nullopt;
    auto name = lowerASCII(*host);
    auto wanted = lowerASCII(std::string(domain));
    if (name != wanted && !name.ends_with("." + wanted))
        return std::nullopt;
    return text;
}

std::optional<std::string> OrvaneCredits::checkoutURL(const std::string& pageURL, const std::string& userId)
{
    auto url = core::Url::parse(pageURL);
    if (!url)
        return std::nullopt;
    url->appendQuery(percentEncoded(kCheckoutUserItem) + "=" + percentEncoded(userId));
    return url->toString();
}

std::optional<core::WallTime> OrvaneCredits::parseBackendDate(const std::string& text)
{
    return core::parseISO8601(text);
}

} // namespace online
