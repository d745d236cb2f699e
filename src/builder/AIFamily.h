#pragma once

#include "builder/AppAI.h"
#include "host/BridgeReply.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace bridge {
class BridgeDispatcher;
}

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace builder {

// The page action "ai": `await zelk.ai(prompt, {quality, json, model, effort,
// system, images})`. The arguments are checked before any engine is asked;
// the page gets the answer's text, its JSON value, or one sentence. Main thread.
class AIFamily {
public:
    static constexpr int kMostPictures = 5;
    static constexpr const char* kJSONInstruction = "\n\nAnswer with only valid JSON, no other text.";

    explicit AIFamily(core::Environment& environment);
    static AIFamily& shared();

    // Answers through `reply` exactly once: at once for a refusal, else once the engine reports.
    void handleAICall(host::HTMLExperienceWindowController& app, const nlohmann::json& args, host::BridgeReply reply);

    // Asks the question; AppAIEngines::askAI unless replaced.
    using Asker = std::function<void(AppAI::Question, AppAI::Completion)>;
    void setAsker(Asker asker) { m_asker = std::move(asker); }
    // Where an app's file ids lead; the files subsystem attaches it at start.
    // Without one no file id reads as a picture.
    using FileIdLookup = std::function<std::optional<std::filesystem::path>(const std::string& appId, const std::string& fileId)>;
    void setFileIdLookup(FileIdLookup lookup) { m_fileIdLookup = std::move(lookup); }

private:
    void finish(const AppAI::Outcome& outcome, host::HTMLExperienceWindowController* app, double seconds, bool jsonMode,
        const host::BridgeReply& reply);

    core::Environment& m_environment;
    Asker m_asker;
    FileIdLookup m_fileIdLookup;
};

void installAIFamily(bridge::BridgeDispatcher& dispatcher);

} // namespace builder
