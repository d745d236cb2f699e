#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace host {
class HTMLExperienceWindowController;
}

namespace sys {

// The builder's check of what an app offers other apps: the manifest's
// declarations, each read-only answer run with its example input, each
// changing one only looked up, and names other apps still ask. It writes
// .support/provides-check.txt, whose first line the agent's stop hook
// compares with the fingerprint of app.json and background.js.
class ProvidesCheck {
public:
    static constexpr const char* kRecordFile = "provides-check.txt";
    // Who asks, as the answering app's journal names it.
    static constexpr const char* kCheckerId = "brenthaw-check";
    static constexpr const char* kCheckerName = "the check";
    // Longest answer shown in a result line, in characters.
    static constexpr std::size_t kAnswerLength = 300;

    using Completion = std::function<void(std::string text, bool passed)>;

    // Runs the check on the app; `removing` names services the person asked to
    // drop. A builder test of the app is ended first. The examples run in the
    // check's own runner (ProvidesRunner): a hidden background page of the
    // app in a test session of its own, so nothing they call has effects and
    // the person's app goes on untouched; it goes after the check. The
    // completion runs once: at once for an app that is off, else when every
    // answer came (10 s at most).
    static void checkAppProvides(host::HTMLExperienceWindowController& app, const std::vector<std::string>& removing,
        Completion completion);

    // SHA-256 of the manifest's bytes followed by background.js's (a file
    // that can't be read adds nothing), in lower-case hex.
    static std::string providesFingerprint(const std::filesystem::path& folder);

    // The "asks" setting: "name=app id" pairs joined by ",", the names in
    // ascending order; "-" as the id for a refusal.
    static std::map<std::string, std::string> parseAsks(const std::optional<std::string>& text);
    static std::string formatAsks(const std::map<std::string, std::string>& asks);
};

} // namespace sys
