#pragma once

#include "host/ExperienceApp.h"

namespace clipboard {

// The notes kind: a list of notes beside the open one, kept by its page in
// the app's document store. Only texts and defaults; every hook of the
// window is left as it is.
class NotesApp final : public host::ExperienceApp {
public:
    NotesApp(host::HTMLExperienceWindowController& controller, std::string id);

    std::string name() const override;
    std::string kind() const override;
    std::string icon() const override;
    std::string pitch() const override;
    host::ShippedFingerprints shippedDefaults() const override;
};

} // namespace clipboard
