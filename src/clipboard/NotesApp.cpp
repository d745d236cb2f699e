#include "clipboard/NotesApp.h"

namespace clipboard {

NotesApp::NotesApp(host::HTMLExperienceWindowController& controller, std::string id)
    : ExperienceApp(controller, std::move(id))
{
}

std::string NotesApp::name() const
{
    return "Notes";
}

std::string NotesApp::kind() const
{
    return "Notes";
}

std::string NotesApp::icon() const
{
    return "square-text";
}

std::string NotesApp::pitch() const
{
    return "Quick notes, saved as you type.";
}

host::ShippedFingerprints NotesApp::shippedDefaults() const
{
    // No earlier version of these files was ever shipped.
    return { { "index.html", {} }, { "design.css", {} } };
}

} // namespace clipboard
