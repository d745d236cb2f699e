#pragma once

#include "host/BridgeReply.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace core {
class EventLoop;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace media {

// {id, language}: the file the person gave the app under that id, turned
// into text. Answers later; any number may run at once.
void handleTranscribeCall(host::HTMLExperienceWindowController& controller, const nlohmann::json& args, host::BridgeReply reply);

// Decodes the file's sound straight into the recognizer on a worker (nothing
// is written to disk) and answers on the main loop with the text or a
// "transcribe: " sentence.
void transcribeFile(core::EventLoop& loop, const std::filesystem::path& file, const std::string& language, host::BridgeReply reply);

// The work itself, on the calling thread: the text, or the failure's
// description.
struct Transcript {
    std::optional<std::string> text;
    std::string failure;
};
Transcript transcribe(const std::filesystem::path& file, const std::string& language);

} // namespace media
