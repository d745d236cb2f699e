#include "support/ChatCalls.h"

#include "platform/fake/FakeWebView.h"

namespace test {

std::optional<ChatCall> chatCall(const std::string& script)
{
    auto open = script.find("(...");
    if (script.rfind("chat.", 0) != 0 || open == std::string::npos)
        return std::nullopt;
    return ChatCall { script.substr(5, open - 5), nlohmann::json::parse(script.substr(open + 4, script.size() - open - 5)) };
}

std::vector<std::string> newChatScripts(const platform::fake::FakeWebView& page, std::size_t& seen)
{
    std::vector<std::string> scripts;
    for (; seen < page.evaluatedScripts.size(); ++seen) {
        const auto& script = page.evaluatedScripts[seen];
        if (script.rfind("chat.", 0) == 0 && script != "chat.topInset(...[0])")
            scripts.push_back(script);
    }
    return scripts;
}

std::vector<std::string> newTurnCalls(const platform::fake::FakeWebView& page, std::size_t& seen)
{
    std::vector<std::string> calls;
    for (const auto& ran = page.evaluatedScripts; seen < ran.size(); ++seen)
        if (auto call = chatCall(ran[seen]); call && call->method.rfind("topInset", 0) != 0 && call->method != "settings")
            calls.push_back(call->method == "history" || call->method == "mode" ? call->method : call->method + call->arguments.dump());
    return calls;
}

} // namespace test
