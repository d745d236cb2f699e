#pragma once

#include "builder/ExampleCatalog.h"
#include "core/EventLoop.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace builder {

// The scripted build of an app picked from the catalog: no AI runs, the chat
// plays an introduction, maybe a question for access, a few timed steps and
// the done reply.

// "**label**" for each kind that has a label, in the given order.
std::vector<std::string> boldAccessLabels(const std::vector<std::string>& kinds);
// "A", "A and B", "A, B and C".
std::string joinNamesWithAnd(const std::vector<std::string>& names);

// "ACCESS: <kind> — <reason>": the given reason (an empty one too), else a
// word for the clipboard, else "for it to work".
std::string accessRequestLine(const std::string& kind, const std::map<std::string, std::string>& reasons);
std::vector<std::string> accessReasonLines(const std::vector<std::string>& kinds, const std::map<std::string, std::string>& reasons);

// What the new-app action hands over when it introduces a picked app.
struct NewAppIntroduction {
    // An example (the app bears its name); false for a built-in kind.
    bool named = false;
    std::string name;
    // The pick that ends the first run's first step.
    bool first = false;
    CatalogItem item;
    // The item's access kinds not on for the app, in the item's order.
    std::vector<std::string> missingKinds;
    std::vector<std::string> build;
    // What the app is for: a kind's pitch lower-cased at first, an example's use.
    std::string use;
    // boldAccessLabels of the missing kinds.
    std::vector<std::string> missingLabels;
    std::map<std::string, std::string> reasons;
};

// The replies of an introduction: the introduction itself (with the picture
// when there is one), and, when access is missing, the question for it.
// Without a picture the question holds the introduction and is the only reply.
struct IntroductionReplies {
    std::string introduction;
    std::optional<std::string> request;
    bool pictured = false;
};
IntroductionReplies introductionReplies(const NewAppIntroduction& introduction, const std::optional<std::string>& picture);

// The picture block shown under the introduction: a design draft (written to
// the app folder's .support/draft.html) or a plan diagram; nothing when the
// item has neither, or drafts or plan diagrams are off.
std::optional<std::string> examplePicture(const CatalogItem& item, const std::filesystem::path& appFolder);
// Writes the draft page and gives its block; nothing when drafts are off or
// the page cannot be written.
std::optional<std::string> exampleDraftBlock(const std::string& html, const std::string& title,
    const std::vector<std::string>& needs, const std::filesystem::path& appFolder);

// One timed progress step of a scripted build, counted from its start.
struct ScriptedStep {
    core::Duration at;
    std::string icon;
    std::string text;
};
// The build's steps with rotating icons, spread over nine seconds from 0.4 s
// ("Making it" for an empty list), then "Testing it".
std::vector<ScriptedStep> exampleBuildSteps(const std::vector<std::string>& build);
// The icon of the step at `index`.
const std::string& rotatingStepIcon(size_t index);
// When the done reply follows the start of a scripted build.
inline constexpr core::Duration kBuildDoneAfter = std::chrono::seconds(10);

// The value of the app setting "exampleBuild" while a build waits for its answer.
inline constexpr const char* kFirstRunExampleBuild = "first";
inline constexpr const char* kExampleBuildPending = "waiting";

} // namespace builder
