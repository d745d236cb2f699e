#pragma once

#include "core/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>
#include <vector>

namespace host {
class HTMLExperienceWindowController;
}

namespace sys {

// One app asking for a named answer, never for an app: the other apps that
// offer the name are found, the person decides once per asking app and name
// which of them answers (or that none does), and the chosen app's
// background.js answers. Null is the ordinary answer when no answer can be
// had now. In a builder test of the asking app nothing runs: the first
// offering app's example answers. Main thread.
class AppsAsk {
public:
    static constexpr const char* kRefuse = "Don't Allow";
    // The first offering apps the person can choose among.
    static constexpr std::size_t kChoices = 3;

    // The answer (null included) or one sentence; not called when the asking
    // app is gone before the answer.
    using Reply = std::function<void(core::Result<nlohmann::json> answer)>;
    static void askApp(host::HTMLExperienceWindowController& asker, const std::string& name, const nlohmann::json& input, Reply reply);

    // The other apps, in app-list order, whose manifest offers the name.
    static std::vector<host::HTMLExperienceWindowController*> candidates(const host::HTMLExperienceWindowController& asker,
        const std::string& name);

    // The remembered choice, else the person's: the chosen app, or none when
    // refused. The choice is stored in the asking app's "asks" when the person answers.
    using Choice = std::function<void(host::HTMLExperienceWindowController* chosen)>;
    static void chooseAnsweringApp(host::HTMLExperienceWindowController& asker, const std::string& name,
        const std::vector<host::HTMLExperienceWindowController*>& candidates, Choice choice);
};

} // namespace sys
