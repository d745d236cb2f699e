#pragma once

#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace bridge {

// "<scheme>://<app id>": the app's own link.
std::string appLinkPrefix(const host::HTMLExperienceWindowController& controller);

// Hands a link of the program's scheme to the app it names (by id, else by
// display name); other schemes are ignored, and one that names no app shows
// the main window. Anyone can make such a link, so what it carries is only
// ever delivered as event data.
void routeAppLink(const std::string& url);

// Delivers a link that names the controller's app: opens its window, or, for
// an app with a background page and a path, tells its pages only.
void handleAppLink(host::HTMLExperienceWindowController& controller, const std::string& url);

} // namespace bridge
