#pragma once

#include "core/WeakPtr.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace online {

// Notes to the maker: the person's feedback and the main window's reports of
// something an app could not do, sent once with facts about the program and
// the app. Nothing is queued or retried. Main thread.
class Feedback {
public:
    static constexpr const char* kFeedbackPath = "functions/v1/feedback";
    static constexpr std::chrono::seconds kRequestTimeout { 30 };
    static constexpr size_t kTextLength = 5000; // characters
    static constexpr size_t kSummaryLength = 500; // characters

    explicit Feedback(core::Environment& environment);
    static Feedback& shared();

    // Sends the note; `done` runs once on the main loop with whether the
    // backend took it (status 200). Without a backend it answers false.
    void postFeedback(const std::string& kind, const std::string& text, const std::optional<std::string>& email,
        const nlohmann::json& context, std::function<void(bool accepted)> done);
    // Whether Claude Code is installed and, with an app, its usage key
    // (made when it has none), origin, name and manifest summary.
    nlohmann::json feedbackAppContext(host::HTMLExperienceWindowController* app) const;

    // The system's PRETTY_NAME and the kernel's release, worked out once.
    const std::string& osVersionText();
    static std::string osVersionText(std::string_view osRelease, std::string_view kernelRelease);

private:
    core::Environment& m_environment;
    std::optional<std::string> m_osVersion;
    core::WeakPtrFactory<Feedback> m_weakFactory { this };
};

} // namespace online
