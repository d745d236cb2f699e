#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace clipboard {

class ClipboardSandbox;

// The five preferences a clipboard page reads and changes: the excluded
// programs, the paste separator and three switches. During a builder test a
// change is only written to the sandbox's settings and the test log.
class ClipboardAppSettings {
public:
    ClipboardAppSettings(host::HTMLExperienceWindowController& controller, ClipboardSandbox& sandbox);

    // {excludedApps: [{bundleId, name}], bulkPasteSeparator, autopaste,
    // extractTextFromImages, menuBarIcon}, with a test's own values over them.
    nlohmann::json settings() const;
    // One sentence when the value is refused; nothing is stored then.
    std::optional<std::string> setSetting(const std::string& name, const nlohmann::json* value);

    // The program's name as its desktop entry gives it, without ".app", else
    // the part of the id after its last ".".
    static std::string excludedAppName(const std::string& entryId);

private:
    std::optional<std::string> setExcludedApps(const nlohmann::json* value);
    void record(const std::string& name, const nlohmann::json& value, const std::string& shown);

    host::HTMLExperienceWindowController& m_controller;
    ClipboardSandbox& m_sandbox;
};

} // namespace clipboard
