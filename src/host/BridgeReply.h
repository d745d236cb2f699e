#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>

namespace host {

// Settles one page call exactly once: with a result (a null pointer gives the
// page no value) or, when `error` is set, with that sentence.
using BridgeReply = std::function<void(const nlohmann::json* result, const std::string* error)>;

} // namespace host
