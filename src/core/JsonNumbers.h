#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace core {

// A JSON integer that fits a 64-bit signed integer; none for anything else
// (floating-point numbers included).
std::optional<std::int64_t> jsonInteger(const nlohmann::json& value);

} // namespace core
