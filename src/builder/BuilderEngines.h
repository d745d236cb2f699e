#pragma once

#include "registry/ZelkAIMode.h"

#include <string>
#include <vector>

namespace builder {

// User-defaults key of the agent's model.
inline constexpr const char* kBuildModelKey = "OrvaneBuildModel";

// The engines offered for what this machine has, in display order.
std::vector<registry::ZelkAIMode> builderEngineChoices(bool claudeFound, bool creditsOffered, bool creditsBought);
// The same for now: the remote flag "credits", the person's `claude` and
// whether credits were bought. Blocks while the command lookup runs.
std::vector<registry::ZelkAIMode> builderEngineChoices();

// Stores a new engine; choosing the stored one again changes nothing.
// `by` is "person" or "auto".
void setBuilderEngine(registry::ZelkAIMode engine, const std::string& by);

// Whether the engine builds from a typed request: every engine but "prebuilt".
bool builderCanBuild(registry::ZelkAIMode engine);

// The engine as usage events name it: "credits", "prebuilt_only", "own_key"
// (a stored API key and no `claude`) or "subscription".
std::string usageEngine(registry::ZelkAIMode engine, bool claudeFound, bool keyStored);

// The agent's model: the stored "sonnet" or "opus", else "opus".
std::string buildModel();

} // namespace builder
