#pragma once

#include <string>
#include <vector>

namespace test {

// The chat calls of the turn scripted in the agent fixture "timer-turn.json",
// as the real agent CLI streams it.
inline const std::vector<std::string> kTimerTurnCalls = {
    R"(step["brain","Thinking"])",
    R"(note["Looking at the timer first."])",
    R"(step["file-text","Reading the timer feature"])",
    R"(step["search","Looking for an icon"])",
    R"(live["brain","Thinking"])",
    R"(live["brain","Thinking"])",
    R"(step["file-pen","Changing the window"])",
    R"(live["brain","Thinking"])",
    R"(note["The timer now counts down — from five minutes."])",
};

} // namespace test
