#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace builder {

// A progress step of the chat: an icon of the chat page's set and a short label.
struct StepWords {
    std::string icon;
    std::string label;

    bool operator==(const StepWords&) const = default;
};

// The plain words for one tool call of the agent; `input` is the call's
// input, any JSON value (only an object is read).
StepWords toolStepWords(const std::optional<std::string>& toolName, const nlohmann::json& input);

// Words naming a file's part in an app ("the preview", "note list"); nothing
// when the path has no last component.
std::optional<std::string> fileRoleWords(std::string_view path);

} // namespace builder
