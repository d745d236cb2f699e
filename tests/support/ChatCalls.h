#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform::fake {
class FakeWebView;
}

namespace test {

struct ChatCall {
    std::string method;
    nlohmann::json arguments;
};

// A chat page call as the main window runs it, "chat.<method>(...<arguments>)";
// nothing for any other script.
std::optional<ChatCall> chatCall(const std::string& script);

// The "chat.*" scripts the page ran from `seen` on, without the inset call
// "chat.topInset(...[0])"; `seen` moves past them.
std::vector<std::string> newChatScripts(const platform::fake::FakeWebView& page, std::size_t& seen);

// The chat calls the page ran from `seen` on, as "method[arguments…]",
// without the inset calls and the Settings tab's state; the version list and
// the mode by name only. `seen` moves past them.
std::vector<std::string> newTurnCalls(const platform::fake::FakeWebView& page, std::size_t& seen);

} // namespace test
