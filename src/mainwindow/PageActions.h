#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mainwindow {

// The arguments of one page message, read by the same rules for every action:
// a value of another type than asked for counts as absent, and strings come as
// they are (no trimming, no case folding).
class PageArguments {
public:
    // `body` is the message's whole object; its "action" is one of its keys.
    explicit PageArguments(const nlohmann::json& body);

    const nlohmann::json& body() const { return m_body; }
    std::optional<std::string> string(std::string_view key) const;
    std::string stringOr(std::string_view key, std::string fallback = {}) const;
    // Only JSON true and false.
    std::optional<bool> boolean(std::string_view key) const;
    // Only a whole number not below zero.
    std::optional<std::uint64_t> count(std::string_view key) const;
    // Only a list whose every member is a string.
    std::optional<std::vector<std::string>> strings(std::string_view key) const;
    // Only a list whose every member is an object.
    std::optional<std::vector<nlohmann::json>> objects(std::string_view key) const;

private:
    const nlohmann::json* value(std::string_view key) const;

    const nlohmann::json& m_body;
};

// The chat page's actions by their exact, case-sensitive names. The page
// posts {"action": name, ...arguments}; the matching action runs, and
// everything else (no object, no string "action", an unknown name, a
// required argument missing) is ignored without a trace or an answer.
//
// Each family of actions registers its rows here, once, when the main window
// is made (PersonalizeWindowController::installPageActions).
class PageActions {
public:
    using Handler = std::function<void(const PageArguments&)>;

    // `required` names string arguments without which the action does
    // nothing; its handler may then take them with stringOr. A name that is
    // already registered keeps its first handler.
    void add(std::string name, std::vector<std::string> required, Handler handler);
    void add(std::string name, Handler handler) { add(std::move(name), {}, std::move(handler)); }
    bool contains(std::string_view name) const { return m_actions.find(name) != m_actions.end(); }

    // Runs the action the body names, with the whole body as its arguments.
    void dispatch(const nlohmann::json& body) const;

private:
    struct Action {
        std::vector<std::string> required;
        Handler handler;
    };
    std::map<std::string, Action, std::less<>> m_actions;
};

} // namespace mainwindow
