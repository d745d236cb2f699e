#include "bridge/AppDesignTokens.h"

#include "bridge/DesignTokens.h"
#include "host/AppManifest.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/DesignTokenSource.h"
#include "host/HostServices.h"
#include "registry/ThemeColors.h"
#include "registry/ThemeManager.h"

namespace bridge {

std::string appDesignTokensCSS(const host::HTMLExperienceWindowController& controller)
{
    auto colors = appThemeColors(host::AppManifest::read(controller.folder()), registry::ThemeManager::shared());
    // The window manager draws an app window's title bar outside its content,
    // so no page runs under a title bar and needs room for it.
    return designTokensCSS(colors, 0);
}

namespace {

class AppDesignTokenSource final : public host::DesignTokenSource {
public:
    std::optional<std::string> designTokensCSS(const host::HTMLExperienceWindowController& controller) const override
    {
        return appDesignTokensCSS(controller);
    }
};

} // namespace

void installDesignTokens()
{
    // Made now, the manager posts its change when the desktop switches between
    // light and dark; every controller pushes its tokens again on that post.
    registry::ThemeManager::shared();
    host::HostServices::shared().setDesignTokens(std::make_unique<AppDesignTokenSource>());
}

} // namespace bridge
