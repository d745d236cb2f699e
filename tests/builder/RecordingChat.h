#pragma once

#include "builder/AgentChat.h"
#include "builder/RunFiles.h"
#include "core/WeakPtr.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace test {

// A window for agent turns that writes down its chat calls as
// "method[arguments…]", steps as "step[icon,label]", and keeps the run files
// in `support`.
class RecordingChat : public builder::AgentChat {
public:
    explicit RecordingChat(std::filesystem::path support)
        : m_support(std::move(support))
    {
    }

    builder::AgentTurnFields& agentTurn() override { return fields; }
    void sendChatUnlessViewing(std::string_view method, const nlohmann::json& arguments) override
    {
        calls.push_back(std::string(method) + arguments.dump());
    }
    void pushStep(const std::string& icon, const std::string& label) override
    {
        calls.push_back("step" + nlohmann::json::array({ icon, label }).dump());
    }
    builder::RunFiles runFiles() const override { return builder::RunFiles(m_support); }

    core::WeakPtr<RecordingChat> makeWeakPtr() { return m_weakFactory.makeWeakPtr(); }

    builder::AgentTurnFields fields;
    std::vector<std::string> calls;

private:
    std::filesystem::path m_support;
    core::WeakPtrFactory<RecordingChat> m_weakFactory { this };
};

} // namespace test
