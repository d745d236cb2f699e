#pragma once

#include "host/ExperienceApp.h"

namespace clipboard {

// The general-purpose kind: an app that starts as an empty window and
// becomes what the person describes. Its kind comes from its manifest, and
// the add-ons of the catalog example it was made from are its ready-made
// features; both are read afresh on every call.
class AnythingApp final : public host::ExperienceApp {
public:
    AnythingApp(host::HTMLExperienceWindowController& controller, std::string id);

    std::string name() const override;
    // The manifest's "kind" when it is a non-empty text, else "New app".
    std::string kind() const override;
    std::string icon() const override;
    std::string pitch() const override;
    // One feature per add-on, its feature.json written from the add-on.
    BuiltInFiles builtInFiles() const override;
    std::vector<std::string> suggestedBuiltIns() const override;
    host::ShippedFingerprints shippedDefaults() const override;
};

} // namespace clipboard
