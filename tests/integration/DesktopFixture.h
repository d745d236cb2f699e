#pragma once

#include <chrono>
#include <functional>

namespace test {

// Starts GTK once per process (on the virtual X server that `make test` provides).
bool startGtk();
// Runs the GLib main loop until `done` holds or `timeout` passes; returns `done()`.
bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace test
