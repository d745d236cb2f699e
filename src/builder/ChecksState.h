#pragma once

#include <filesystem>

namespace builder {

// How the checklists of a turn stand, for the run's usage event.
enum class ChecksState {
    Passed, // every box is ticked or handed to the person
    None, // no checklist
    Failed, // a box holds a space or "!"
};

// Reads .support/checks.md of the agent folder and of every entry directly
// inside it (hidden ones too); deeper checklists don't count.
ChecksState checksState(const std::filesystem::path& agentFolder);

} // namespace builder
