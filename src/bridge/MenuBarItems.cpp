#include "bridge/MenuBarItems.h"

#include "bridge/BridgeDispatcher.h"
#include "core/Environment.h"
#include "host/AppControllers.h"
#include "host/AppManifest.h"
#include "host/AppNames.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/IconSet.h"
#include "platform/AppStatusItem.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/StrokeIconDrawing.h"
#include "platform/Window.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace bridge {

namespace {

constexpr int kItemImageSide = 16;
constexpr double kScreenMargin = 8;
constexpr double kGapBelowItem = 4;

const std::string* stringMember(const nlohmann::json& object, const char* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

std::string stringOrEmpty(const nlohmann::json& object, const char* key)
{
    const auto* value = stringMember(object, key);
    return value ? *value : std::string();
}

// A loaded picture as ARGB pixels; it takes the picture over.
std::optional<platform::StatusImage> statusImage(GdkPixbuf* loaded)
{
    if (!loaded)
        return std::nullopt;
    GdkPixbuf* withAlpha = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    g_object_unref(loaded);
    if (!withAlpha)
        return std::nullopt;
    platform::StatusImage image;
    image.width = gdk_pixbuf_get_width(withAlpha);
    image.height = gdk_pixbuf_get_height(withAlpha);
    int stride = gdk_pixbuf_get_rowstride(withAlpha);
    const guchar* pixels = gdk_pixbuf_read_pixels(withAlpha);
    image.pixels.reserve(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const guchar* rgba = pixels + y * stride + x * 4;
            image.pixels.push_back(std::uint32_t(rgba[3]) << 24 | std::uint32_t(rgba[0]) << 16 | std::uint32_t(rgba[1]) << 8 | rgba[2]);
        }
    }
    g_object_unref(withAlpha);
    return image;
}

// A design icon of the program's icon set, drawn black side × side.
std::optional<platform::StatusImage> designIconImage(const std::string& name, int side)
{
    auto svg = host::iconImageSVG(name);
    if (!svg)
        return std::nullopt;
    auto coverage = platform::StrokeIconDrawing::iconCoverage(*svg, side);
    if (!coverage)
        return std::nullopt;
    platform::StatusImage image { side, side, {} };
    image.pixels.reserve(coverage->size());
    for (std::uint8_t alpha : *coverage)
        image.pixels.push_back(std::uint32_t(alpha) << 24);
    return image;
}

// The picture file scaled to side × side, or none when it is not a picture.
std::optional<platform::StatusImage> pictureImage(const std::filesystem::path& file, int side)
{
    return statusImage(gdk_pixbuf_new_from_file_at_scale(file.c_str(), side, side, FALSE, nullptr));
}

// The app's own icon: its picture when the settings say so and it can be
// read, else its design icon.
std::optional<platform::StatusImage> appOwnImage(const host::HTMLExperienceWindowController& controller)
{
    auto icon = host::ExperienceSettings(controller.appId()).appSetting(host::ExperienceSettings::kIcon);
    if (icon == std::string(host::ExperienceSettings::kIconImage)) {
        auto file = controller.folder() / ".support" / "icon.png";
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error))
            return pictureImage(file, kItemImageSide);
    }
    return designIconImage(host::AppNames(controller.appId(), controller.folder()).appIconName(), kItemImageSide);
}

std::string displayName(const host::HTMLExperienceWindowController& controller)
{
    return host::AppNames(controller.appId(), controller.folder()).appName();
}

std::string trimmedOfSpacesAndTabs(const std::string& text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

struct MenuBarItems::State {
    std::map<std::string, std::unique_ptr<platform::AppStatusItem>> items;
    // What the app's pages last set, merged.
    std::map<std::string, nlohmann::json> live;
    // The entries each app's menu is filled from when it opens.
    std::map<std::string, nlohmann::json> menus;
};

MenuBarItems::MenuBarItems(core::Environment&)
    : m_services(host::HostServices::shared())
    , m_state(std::make_unique<State>())
{
    m_services.addObserver(*this);
}

MenuBarItems::~MenuBarItems()
{
    m_services.removeObserver(*this);
}

MenuBarItems& MenuBarItems::shared()
{
    return core::env().shared<MenuBarItems>();
}

std::optional<nlohmann::json> MenuBarItems::appManifestValue(const host::HTMLExperienceWindowController& controller,
    const std::string& key)
{
    auto manifest = host::AppManifest::read(controller.folder());
    const auto& object = manifest.object();
    auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    return nlohmann::json(*found);
}

void MenuBarItems::removeItem(const std::string& appId)
{
    m_state->items.erase(appId);
    m_state->menus.erase(appId);
}

void MenuBarItems::syncMenuBarItem(host::HTMLExperienceWindowController& controller)
{
    const auto& appId = controller.appId();
    if (!host::ExperienceSettings(appId).isAppOn() || controller.isTornDown()) {
        m_state->live.erase(appId);
        removeItem(appId);
        return;
    }
    auto live = m_state->live.find(appId);
    if (live != m_state->live.end()) {
        auto description = live->second;
        applyMenuBarSpec(controller, &description);
        return;
    }
    auto manifest = appManifestValue(controller, "menuBar");
    applyMenuBarSpec(controller, manifest && manifest->is_object() ? &*manifest : nullptr);
}

void MenuBarItems::handleMenuBarCall(const CallPointer& call)
{
    auto* controller = call->controller();
    if (!controller) {
        call->resolveNothing();
        return;
    }
    const auto& appId = controller->appId();
    const auto& body = call->body();
    auto op = body.find("op");
    if (op != body.end() && *op == "remove") {
        if (controller->isTesting()) {
            controller->appendTestLog("menu bar: removed");
            call->resolve(true);
            return;
        }
        m_state->live.erase(appId);
        removeItem(appId);
        call->resolve(true);
        return;
    }

    auto spec = body.find("spec");
    nlohmann::json merged = nlohmann::json::object();
    if (auto live = m_state->live.find(appId); live != m_state->live.end()) {
        merged = live->second;
    } else if (auto manifest = appManifestValue(*controller, "menuBar"); manifest && manifest->is_object()) {
        merged = *manifest;
    }
    if (spec != body.end() && spec->is_object())
        for (const auto& [key, value] : spec->items())
            merged[key] = value;

    if (controller->isTesting()) {
        controller->appendTestLog(
            trimmedOfSpacesAndTabs("menu bar: " + stringOrEmpty(merged, "icon") + " " + stringOrEmpty(merged, "title")));
        call->resolve(true);
        return;
    }
    if (!host::ExperienceSettings(appId).isAppOn()) {
        call->refuse("the app is off");
        return;
    }
    m_state->live[appId] = merged;
    applyMenuBarSpec(*controller, &merged);
    call->resolve(true);
}

void MenuBarItems::applyMenuBarSpec(host::HTMLExperienceWindowController& controller, const nlohmann::json* description)
{
    const auto appId = controller.appId();
    if (!description) {
        removeItem(appId);
        return;
    }
    auto& item = m_state->items[appId];
    if (!item) {
        item = core::env().platform().createAppStatusItem(appId);
        if (!item) {
            m_state->items.erase(appId);
            return;
        }
    }

    auto title = stringOrEmpty(*description, "title");
    std::optional<platform::StatusImage> image;
    if (const auto* icon = stringMember(*description, "icon"))
        image = designIconImage(*icon, kItemImageSide);
    if (!image && title.empty())
        image = appOwnImage(controller);
    if (!title.empty() && image)
        title = " " + title;
    item->setImage(std::move(image));
    item->setTitle(title);
    const auto* tooltip = stringMember(*description, "tooltip");
    item->setToolTip(tooltip ? *tooltip : displayName(controller));

    auto menu = description->find("menu");
    if (menu != description->end() && menu->is_array() && !menu->empty()) {
        m_state->menus[appId] = *menu;
        item->clicked = nullptr;
        item->menuNeedsUpdate = [this, appId] { menuNeedsUpdate(appId); };
        item->setHasMenu(true);
        // Filled now as well: a tray asks to show only a menu that has entries.
        menuNeedsUpdate(appId);
    } else {
        m_state->menus.erase(appId);
        item->menuNeedsUpdate = nullptr;
        item->clicked = [this, appId](std::optional<platform::Point> point) { clicked(appId, point); };
        item->setMenuEntries({});
        item->setHasMenu(false);
    }
}

void MenuBarItems::menuNeedsUpdate(const std::string& appId)
{
    auto menu = m_state->menus.find(appId);
    auto item = m_state->items.find(appId);
    if (menu == m_state->menus.end() || item == m_state->items.end())
        return;
    using Entry = platform::StatusMenuEntry;
    std::vector<Entry> entries;
    for (const auto& spec : menu->second) {
        if (spec == "-") {
            entries.push_back({ Entry::Kind::Separator, {}, false, true, std::nullopt, {} });
            continue;
        }
        if (!spec.is_object())
            continue;
        const auto* title = stringMember(spec, "title");
        if (!title)
            continue;
        const auto* id = stringMember(spec, "id");
        Entry entry;
        entry.title = *title;
        auto checked = spec.find("checked");
        entry.checked = checked != spec.end() && *checked == true;
        auto enabled = spec.find("enabled");
        entry.enabled = !(enabled != spec.end() && *enabled == false);
        if (const auto* icon = stringMember(spec, "icon"))
            entry.image = designIconImage(*icon, 15);
        entry.action = [this, appId, entryId = id ? *id : *title] { chose(appId, entryId); };
        entries.push_back(std::move(entry));
    }
    entries.push_back({ Entry::Kind::Separator, {}, false, true, std::nullopt, {} });
    auto* controller = host::AppControllers::shared().appController(appId);
    Entry open;
    open.title = "Open " + (controller ? displayName(*controller) : std::string("App"));
    open.action = [this, appId] { openApp(appId); };
    entries.push_back(std::move(open));
    item->second->setMenuEntries(std::move(entries));
}

void MenuBarItems::chose(const std::string& appId, const std::string& entryId)
{
    if (auto* controller = host::AppControllers::shared().appController(appId))
        controller->sendAppEvent("menubar", { { "item", entryId } });
}

void MenuBarItems::openApp(const std::string& appId)
{
    if (auto* controller = host::AppControllers::shared().appController(appId))
        controller->showApp(core::env().platform().application().pointerLocation());
}

void MenuBarItems::clicked(const std::string& appId, const std::optional<platform::Point>& point)
{
    auto* controller = host::AppControllers::shared().appController(appId);
    if (!controller)
        return;
    controller->sendAppEvent("menubar", { { "item", nullptr } });
    if (controller->window().isVisible()) {
        controller->closeApp();
        return;
    }
    auto& platform = core::env().platform();
    if (!point) {
        // The desktop told no place: the app opens where the pointer is.
        controller->showApp(platform.application().pointerLocation());
        return;
    }
    auto screens = platform.screens();
    auto screen = std::find_if(screens.begin(), screens.end(), [&](const platform::Screen& candidate) {
        const auto& frame = candidate.frame;
        return point->x >= frame.x && point->x < frame.x + frame.width && point->y >= frame.y && point->y <= frame.y + frame.height;
    });
    if (screen == screens.end() && !screens.empty())
        screen = screens.begin();
    // The item's bottom edge: the click, or the work area's top for a click in a panel above it.
    double itemBottom = point->y;
    if (screen != screens.end())
        itemBottom = std::min(itemBottom, screen->visibleFrame.y + screen->visibleFrame.height);

    controller->showApp({ point->x, itemBottom });
    if (controller->style() != host::HTMLExperienceWindowController::Style::Popup || screen == screens.end())
        return;
    auto frame = controller->window().frame();
    const auto& visible = screen->visibleFrame;
    double x = point->x - frame.width * 0.5;
    x = std::max(x, visible.x + kScreenMargin);
    x = std::min(visible.x + visible.width - frame.width - kScreenMargin, x);
    double y = itemBottom - frame.height - kGapBelowItem;
    controller->window().setFrame({ x, y, frame.width, frame.height });
}

void installMenuBarFamily(BridgeDispatcher& dispatcher)
{
    auto& items = MenuBarItems::shared();
    dispatcher.claimActions(DispatchStep::MenuBar, { "menuBar" }, [&items](const CallPointer& call) {
        items.handleMenuBarCall(call);
        return true;
    });
}

} // namespace bridge
