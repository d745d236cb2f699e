#include "bridge/SurfacesFamily.h"

#include "bridge/AppSurface.h"
#include "bridge/BridgeArguments.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/MenuBarItems.h"
#include "bridge/PageWindowGeometry.h"
#include "bridge/SurfacePlacement.h"
#include "bridge/SurfaceRegistry.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "host/AppNames.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/OfflineRule.h"
#include "host/WindowPlacement.h"
#include "host/ZelkWebView.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/WebView.h"

#include <nlohmann/json.hpp>

namespace bridge {

namespace {

using Controller = host::HTMLExperienceWindowController;
using Kind = AppSurface::Kind;

constexpr double kDefaultCornerRadius = 12;
constexpr MinimumSize kSmallestSurface { 120, 80 };
// An app's surfaces open at once, and the longest id (a widget's place is kept under it).
constexpr std::size_t kMostSurfaces = 8;
constexpr std::size_t kLongestSurfaceId = 100;

platform::Point pointerLocation()
{
    return core::env().platform().application().pointerLocation();
}

std::string trimmedSlashes(std::string page)
{
    auto first = page.find_first_not_of('/');
    if (first == std::string::npos)
        return {};
    auto last = page.find_last_not_of('/');
    return page.substr(first, last - first + 1);
}

// An existing .html file inside the app folder once links are resolved, so
// that a link in the folder cannot lead a surface outside it.
bool isPageOfApp(const std::filesystem::path& folder, const std::string& page)
{
    std::error_code error;
    auto root = std::filesystem::canonical(folder, error);
    if (error)
        return false;
    auto file = std::filesystem::canonical(folder / page, error);
    if (error || file.extension() != ".html" || !std::filesystem::is_regular_file(file, error))
        return false;
    auto rootText = root.string() + "/";
    return file.string().compare(0, rootText.size(), rootText) == 0;
}

// The visible frame of the screen under the pointer; without a screen, one as
// large as a page window may be.
platform::Rect visibleFrameUnderPointer()
{
    auto screens = core::env().platform().screens();
    if (const auto* screen = host::screenContaining(pointerLocation(), screens))
        return screen->visibleFrame;
    return { 0, 0, kLargestPageWindowSide, kLargestPageWindowSide };
}

// The screen the window is on, else the main one.
std::optional<platform::Screen> windowScreen(const platform::Window& window)
{
    return host::screenForFrame(window.frame(), core::env().platform().screens());
}

// Loads the surface's page; a page of an app without Internet access waits
// for the offline rule and stays empty when there is none.
void loadSurfacePage(Controller& app, AppSurface& surface, const std::string& page)
{
    auto* view = surface.view();
    if (!view)
        return;
    if (!app.internetAllowed()) {
        auto& rule = host::OfflineRule::shared();
        if (!rule.isSettled()) {
            rule.request([weakApp = app.weakPtr(), id = surface.id(), weakView = view->weakPtr(), page] {
                auto* app = weakApp.get();
                auto* surface = app ? SurfaceRegistry::shared().surface(*app, id) : nullptr;
                if (surface && surface->view() && surface->view() == weakView.get())
                    loadSurfacePage(*app, *surface, page);
            });
            return;
        }
        if (!rule.list()) {
            core::logLine("ZelkAI: no offline rule for " + app.appId() + ", which has no Internet access: its surface "
                + surface.id() + " stays empty");
            return;
        }
        view->view().addContentRuleList(rule.list());
    }
    view->view().loadAppPage(app.folder(), page);
}

double cornerRadius(const Controller& app, const nlohmann::json& options)
{
    if (auto radius = numberArgument(options, "cornerRadius"))
        return *radius;
    auto manifest = MenuBarItems::appManifestValue(app, "cornerRadius");
    if (manifest && manifest->is_number())
        return manifest->get<double>();
    return kDefaultCornerRadius;
}

void open(const CallPointer& call, Controller& app)
{
    const auto& body = call->body();
    auto page = trimmedSlashes(stringArgument(body, "page").value_or(""));
    auto optionsIt = body.find("options");
    auto options = optionsIt != body.end() && optionsIt->is_object() ? *optionsIt : nlohmann::json::object();

    // The app's own window.
    bool flow = app.style() == Controller::Style::Flow;
    if (page == "main" || ((page == "index.html" || page.empty()) && !flow)) {
        if (app.isTesting())
            app.appendTestLog("open the main window");
        else
            app.showApp(pointerLocation());
        call->resolve("main");
        return;
    }
    if (!isPageOfApp(app.folder(), page)) {
        call->refuse("open(page): an .html page of the app (" + page + " isn't one)");
        return;
    }
    auto kind = AppSurface::kindNamed(stringArgument(options, "as").value_or("window"));
    if (!kind) {
        call->refuse("as: window, panel, popup or widget");
        return;
    }
    auto id = stringArgument(options, "id").value_or(std::filesystem::path(page).stem().string());
    if (id.size() > kLongestSurfaceId) {
        call->refuse("open(page, {id}): an id is at most " + std::to_string(kLongestSurfaceId) + " bytes");
        return;
    }
    if (app.isTesting()) {
        app.appendTestLog("open " + page + " as " + AppSurface::kindName(*kind) + " (" + id + ")");
        call->resolve(id);
        return;
    }
    if (!host::ExperienceSettings(app.appId()).isAppOn() || app.isTornDown()) {
        call->refuse("the app is off");
        return;
    }
    auto& registry = SurfaceRegistry::shared();
    if (auto* open = registry.surface(app, id)) {
        open->show();
        call->resolve(id);
        return;
    }
    // Each surface has a web process of its own.
    if (registry.surfacesForApp(app).size() >= kMostSurfaces) {
        call->refuse("an app has at most " + std::to_string(kMostSurfaces) + " surfaces open: close one first");
        return;
    }

    auto size = surfaceContentSize(options, visibleFrameUnderPointer());
    auto title = stringArgument(options, "title").value_or(host::AppNames(app.appId(), app.folder()).appName());
    auto surface = std::make_unique<AppSurface>(id, *kind, title, app, size.width, size.height);
    auto& window = surface->window();

    // The keyboard: a widget never takes it; without `keyboard` a panel
    // takes it only when clicked.
    bool keyboard = booleanArgument(options, "keyboard").value_or(true);
    bool becomesKey = keyboard && *kind != Kind::Widget;
    if (*kind == Kind::Widget)
        window.setFocusPolicy(platform::WindowFocus::Never);
    else if (!keyboard && *kind != Kind::Window)
        window.setFocusPolicy(platform::WindowFocus::OnClick);
    auto view = app.makeWebView(window, becomesKey ? Controller::BecomesKey::Yes : Controller::BecomesKey::No,
        Controller::Bridge::Yes, Controller::Throttling::Normal);
    view->setCarriesAppScript(true);
    app.installPageScripts(*view);
    bool borderless = *kind == Kind::Popup || *kind == Kind::Widget;
    view->view().setDrawsBackground(!borderless);
    window.setClearBackground(borderless);
    surface->setView(std::move(view));

    // Borderless kinds: rounded corners; a widget floats or lies on the desktop.
    // FIXME: no shadow: without a compositor the desktop draws none.
    if (borderless)
        window.setCornerRadius(cornerRadius(app, options));
    std::optional<platform::Rect> savedFrame;
    if (*kind == Kind::Widget) {
        bool onDesktop = stringArgument(options, "level") == std::optional<std::string>("desktop");
        window.setLevel(onDesktop ? platform::WindowLevel::Desktop : platform::WindowLevel::Floating);
        savedFrame = AppSurface::savedWidgetFrame(app, id);
    }
    auto position = options.contains("position") ? options["position"] : nlohmann::json();
    surface->place(position, savedFrame);

    auto* opened = surface.get();
    registry.add(app, std::move(surface));
    loadSurfacePage(app, *opened, page);
    opened->show();
    call->resolve(id);
}

void close(const CallPointer& call, Controller& app)
{
    auto id = stringArgument(call->body(), "id");
    if (!id) {
        call->refuse("close(id)");
        return;
    }
    if (app.isTesting())
        app.appendTestLog("close surface " + *id);
    SurfaceRegistry::shared().close(app, *id);
    call->resolve(true);
}

void list(const CallPointer& call, Controller& app)
{
    auto records = nlohmann::json::array();
    for (auto* surface : SurfaceRegistry::shared().surfacesForApp(app))
        records.push_back({ { "id", surface->id() }, { "as", AppSurface::kindName(surface->kind()) } });
    call->resolve(records);
}

void send(const CallPointer& call, Controller& app)
{
    const auto& body = call->body();
    auto to = stringArgument(body, "to");
    if (!to) {
        call->refuse("send(to, data)");
        return;
    }
    auto& registry = SurfaceRegistry::shared();
    std::string from = "main";
    if (auto* sender = registry.surfaceForView(app, call->sender()))
        from = sender->id();
    else if (call->sender() && call->sender() == app.backgroundWebView())
        from = "background";
    auto data = body.contains("data") ? body["data"] : nlohmann::json();
    nlohmann::json detail = { { "from", from }, { "data", data } };

    if (*to == "main") {
        app.sendPageEvent("message", detail);
        call->resolve(true);
        return;
    }
    if (*to == "background") {
        if (!app.backgroundWebView()) {
            call->refuse("this app has no background.js running");
            return;
        }
        app.sendPageEvent("message", detail, app.backgroundWebView());
        call->resolve(true);
        return;
    }
    auto* target = registry.surface(app, *to);
    if (target && target->view()) {
        app.sendPageEvent("message", detail, target->view());
        call->resolve(true);
        return;
    }
    if (app.isTesting()) {
        app.appendTestLog("send to surface " + *to + " (none is open)");
        call->resolve(true);
        return;
    }
    call->refuse("no surface " + *to + " open: " + core::Identity::shared().bridgeAPIName() + ".surfaces.list()");
}

void resize(const CallPointer& call, AppSurface& surface)
{
    auto& window = surface.window();
    const auto& body = call->body();
    window.setFrame(resizedFrame(window.frame(), numberArgument(body, "width"), numberArgument(body, "height"), kSmallestSurface));
    call->resolve(true);
}

void screen(const CallPointer& call, AppSurface& surface)
{
    auto screen = windowScreen(surface.window());
    if (!screen) {
        call->resolve(nullptr);
        return;
    }
    call->resolve(screenRecord(screen->frame, screen->visibleFrame, surface.window().frame()));
}

void place(const CallPointer& call, AppSurface& surface)
{
    const auto& body = call->body();
    auto position = nlohmann::json::object();
    for (auto [key, edge] : { std::pair { "x", "left" }, std::pair { "y", "top" } })
        if (body.contains(key) && !body[key].is_null())
            position[edge] = body[key];
    surface.place(position, std::nullopt);
    call->resolve(true);
}

} // namespace

void handleSurfacesCall(const CallPointer& call)
{
    auto* app = call->controller();
    auto op = stringArgument(call->body(), "op").value_or("");
    if (op != "open" && op != "close" && op != "list" && op != "send") {
        call->refuse("surfaces: open, close, send or list");
        return;
    }
    if (!app) {
        call->resolve(nullptr);
        return;
    }
    if (op == "open")
        open(call, *app);
    else if (op == "close")
        close(call, *app);
    else if (op == "list")
        list(call, *app);
    else
        send(call, *app);
}

bool handleSurfaceMessage(const CallPointer& call)
{
    auto* app = call->controller();
    auto* surface = app ? SurfaceRegistry::shared().surfaceForView(*app, call->sender()) : nullptr;
    if (!surface)
        return false;
    const auto& action = call->action();
    if (action == "ready") {
        surface->setReady(true);
        call->resolve({ { "surface", surface->id() } });
    } else if (action == "close") {
        SurfaceRegistry::shared().close(*app, surface->id());
        call->resolve(true);
    } else if (action == "focus") {
        surface->window().makeKey();
        call->resolve(true);
    } else if (action == "resize") {
        resize(call, *surface);
    } else if (action == "screen") {
        screen(call, *surface);
    } else if (action == "place") {
        place(call, *surface);
    } else if (action == "editingText" || action == "layout") {
        call->resolve(true);
    } else if (action == "preview" || action == "hidePreview" || action == "previewMultiSelect" || action == "previewAction"
        || action == "openSettings") {
        call->refuse(action + " is only for the app's main window");
    } else {
        return false;
    }
    return true;
}

void installSurfacesFamily(BridgeDispatcher& dispatcher)
{
    SurfaceRegistry::shared();
    dispatcher.addAskedService(DispatchStep::SurfacePages, handleSurfaceMessage);
    dispatcher.claimActions(DispatchStep::Surfaces, { "surfaces" }, [](const CallPointer& call) {
        handleSurfacesCall(call);
        return true;
    });
}

} // namespace bridge
