#pragma once

#include "bridge/BridgeCall.h"

namespace bridge {

class BridgeDispatcher;

// The "surfaces" family: open, close, send and list the app's extra windows,
// panels, popups and widgets. Every page of every app may call it.
void handleSurfacesCall(const CallPointer& call);

// What a surface page asks about its own window (ready, close, focus,
// resize, screen, place; the main window's preview and settings actions are
// refused). False when the sender is no surface or the action is not one of
// these: the call goes on as from any page.
bool handleSurfaceMessage(const CallPointer& call);

// Makes the registry, claims "surfaces" and asks about every surface page's message.
void installSurfacesFamily(BridgeDispatcher& dispatcher);

} // namespace bridge
