#include "clipboard/NotesApp.h"

#include "host/KindDefaults.h"

namespace clipboard {

namespace {

constexpr const char* kKind = "notes";

} // namespace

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

host::DefaultFiles NotesApp::defaultFiles() const
{
    return host::KindDefaults::of(kKind).files;
}

std::string NotesApp::defaultMarker() const
{
    return host::KindDefaults::of(kKind).marker;
}

host::ShippedFingerprints NotesApp::shippedDefaults() const
{
    // No earlier version of these files was ever shipped.
    return { { "index.html", {} }, { "design.css", {} } };
}

std::string NotesApp::defaultZelkJSON() const
{
    return host::KindDefaults::of(kKind).manifest;
}

host::AppGuide NotesApp::guide() const
{
    return host::AppGuide::ofKind(kKind);
}

bool NotesApp::hasContent() const
{
    return true;
}

} // namespace clipboard
