#pragma once

#include "core/EventLoop.h"
#include "core/WeakPtr.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Environment;
}

namespace online {

// The person's credits with the maker: the `me` reply read into a record,
// and the two marks the sidebar, the builder and the apps' AI read without
// asking the backend (credits were bought; credits ran out). Main thread.
class OrvaneCredits {
public:
    // A monthly plan or the one-off top-up.
    struct Plan {
        std::string id;
        std::int64_t credits = 0;
        double price = 0; // dollars
        std::string url; // the checkout page, on the payment provider's domain
        std::optional<double> minimum; // the smallest price the offer takes
        bool operator==(const Plan&) const = default;
    };
    struct Subscription {
        std::string id;
        std::optional<std::int64_t> credits;
        std::string status; // as the backend words it ("past_due", …)
        std::optional<core::WallTime> renews;
        std::optional<std::string> manage; // the provider's page for it
        bool operator==(const Subscription&) const = default;
    };
    struct Credits {
        double balance = 0;
        double spentThisMonth = 0;
        std::vector<Plan> plans; // in the reply's order
        std::optional<Subscription> subscription;
        std::optional<Plan> topUp;
        // Credits spent this month per source ("build", "app:" + usage key, …).
        std::map<std::string, double> bySource;
        bool operator==(const Credits&) const = default;
    };

    static constexpr const char* kCreditsBoughtKey = "OrvaneCreditsBought";
    static constexpr const char* kCreditsRanOutKey = "OrvaneCreditsRanOut";
    // Posted with no object when the bought mark turns on (the same name in a trial run).
    static constexpr const char* kCreditsBought = "OrvaneCreditsBought";
    // Posted with no object when the ran-out mark changes, the pace warning
    // changes or a warning is dismissed.
    static constexpr const char* kCreditsRanOutChanged = "OrvaneCreditsRanOutChanged";
    // Posted by the apps' AI and the builder when the maker refused a call for lack of credits.
    static constexpr const char* kCreditsRanOut = "OrvaneCreditsRanOut";

    explicit OrvaneCredits(core::Environment& environment);
    static OrvaneCredits& shared();

    // Asks the backend's `me` for the account of the token and calls the
    // completion once on the main loop with the record, or nothing when the
    // backend could not be asked or its reply is refused. Without a token
    // (or a backend) it answers nothing at once, without a request.
    using Completion = std::function<void(std::optional<Credits>)>;
    void fetchCredits(const std::optional<std::string>& accessToken, Completion completion);

    bool creditsBought() const;
    bool creditsRanOut() const;
    // Stores the mark and posts kCreditsRanOutChanged, only when it changes.
    void setCreditsRanOut(bool ranOut);

    // A `me` reply read whole; fields that are missing or of another type
    // take their defaults.
    static Credits parseCredits(const nlohmann::json& reply);
    // The text as a URL on the payment provider's domain: https, and a host
    // that is the domain or ends in "." plus it. Nothing otherwise.
    static std::optional<std::string> paymentPageURL(const nlohmann::json& value, std::string_view domain);
    // The checkout address: the page's address with the query item
    // "checkout[custom][user_id]" = the user id added after the items it has.
    static std::optional<std::string> checkoutURL(const std::string& pageURL, const std::string& userId);
    // An ISO 8601 date-time with or without fractional seconds; nothing for anything else.
    static std::optional<core::WallTime> parseBackendDate(const std::string& text);

private:
    void applyCreditsReply(const nlohmann::json& reply, const Completion& completion);

    core::Environment& m_environment;
    core::WeakPtrFactory<OrvaneCredits> m_weakFactory { this };
};

} // namespace online
