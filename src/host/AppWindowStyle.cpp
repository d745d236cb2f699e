#include "host/AppWindowStyle.h"

#include "host/AppManifest.h"

namespace host {

registry::WindowStyle appWindowStyle(const std::filesystem::path& folder, const registry::ZelkAIApps::Kind& kind)
{
    auto fallback = kind.standardWindow ? registry::WindowStyle::Window : registry::WindowStyle::Popup;
    return AppManifest::read(folder).window().value_or(fallback);
}

} // namespace host
