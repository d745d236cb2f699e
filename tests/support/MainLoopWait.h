#pragma once

#include <chrono>
#include <functional>

namespace test {

// Runs the GLib main loop until `done` holds or `timeout` passes; returns `done()`.
bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace test
