#pragma once

namespace core {
class Environment;
}

namespace app {

// Connects the subsystems to each other through their seams: the bridge, the
// access rule of every app, the issues' view of the apps and the tokens.
void installServices(core::Environment& environment);

} // namespace app
