#pragma once

#include <string>

namespace host {

class HTMLExperienceWindowController;

// What an app may reach. This base is the policy without per-app settings:
// no app has any access, so every app gets the offline rule and its pages
// load only once the rule compiled.
class AppAccessPolicy {
public:
    virtual ~AppAccessPolicy() = default;
    virtual bool hasAccess(const HTMLExperienceWindowController& controller, const std::string& kind) const;
    // Brings the app's web views in line with its Internet access (adds or
    // removes the compiled offline rule) before its pages load.
    virtual void applyOfflineRule(HTMLExperienceWindowController& controller);
    // Whether the app's pages may load now: it has Internet access, or the
    // offline rule is in place.
    virtual bool mayLoadPages(const HTMLExperienceWindowController& controller) const;
};

} // namespace host
