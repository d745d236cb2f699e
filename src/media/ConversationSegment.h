#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <string>

namespace media {

// One transcribed stretch of a conversation: who said it ("me" or "them"),
// the trimmed text and when, on the wall clock.
struct ConversationSegment {
    std::string who;
    std::string text;
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point end;

    // {who, text, start, end}, the times as local stamps.
    nlohmann::json json() const;
};

// "2025-06-03T14:05:09+02:00" in the local time zone, "Z" at offset zero; no
// fraction of a second.
std::string localStamp(std::chrono::system_clock::time_point time);

} // namespace media
