#include "bridge/SurfaceRegistry.h"

#include "bridge/AppSurface.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/AppSurfaceDirectory.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"

namespace bridge {

namespace {

// What the host asks about an app's surfaces, answered from the registry.
class RegistryDirectory final : public host::AppSurfaceDirectory {
public:
    explicit RegistryDirectory(const SurfaceRegistry& registry)
        : m_registry(registry)
    {
    }

    std::vector<host::ZelkWebView*> surfaceWebViews(const host::HTMLExperienceWindowController& app) const override
    {
        std::vector<host::ZelkWebView*> views;
        for (auto* surface : m_registry.surfacesForApp(app))
            if (surface->view())
                views.push_back(surface->view());
        return views;
    }

    std::vector<platform::Window*> surfaceWindows(const host::HTMLExperienceWindowController& app, Kinds kinds) const override
    {
        std::vector<platform::Window*> windows;
        for (auto* surface : m_registry.surfacesForApp(app))
            if (kinds == Kinds::All || surface->kind() == AppSurface::Kind::Window)
                windows.push_back(&surface->window());
        return windows;
    }

private:
    const SurfaceRegistry& m_registry;
};

} // namespace

SurfaceRegistry::SurfaceRegistry(core::Environment& environment)
    : m_environment(environment)
    , m_services(host::HostServices::shared())
{
    m_services.addObserver(*this);
    m_services.setSurfaces(std::make_unique<RegistryDirectory>(*this));
}

SurfaceRegistry::~SurfaceRegistry()
{
    m_services.setSurfaces(nullptr);
    m_services.removeObserver(*this);
}

SurfaceRegistry& SurfaceRegistry::shared()
{
    return core::env().shared<SurfaceRegistry>();
}

const SurfaceRegistry::Entry* SurfaceRegistry::entry(const Controller& app) const
{
    auto it = m_entries.find(&app);
    // An entry outlived by its controller belongs to no app.
    if (it == m_entries.end() || it->second.app.get() != &app)
        return nullptr;
    return &it->second;
}

SurfaceRegistry::Entry* SurfaceRegistry::entry(const Controller& app)
{
    return const_cast<Entry*>(std::as_const(*this).entry(app));
}

std::vector<AppSurface*> SurfaceRegistry::surfacesForApp(const Controller& app) const
{
    std::vector<AppSurface*> surfaces;
    if (const auto* found = entry(app))
        for (const auto& [id, surface] : found->surfaces)
            surfaces.push_back(surface.get());
    return surfaces;
}

AppSurface* SurfaceRegistry::surface(const Controller& app, const std::string& id) const
{
    const auto* found = entry(app);
    if (!found)
        return nullptr;
    auto it = found->surfaces.find(id);
    return it == found->surfaces.end() ? nullptr : it->second.get();
}

AppSurface* SurfaceRegistry::surfaceForView(const Controller& app, const host::ZelkWebView* view) const
{
    if (!view)
        return nullptr;
    for (auto* surface : surfacesForApp(app))
        if (surface->view() == view)
            return surface;
    return nullptr;
}

void SurfaceRegistry::add(Controller& app, std::unique_ptr<AppSurface> surface)
{
    auto it = m_entries.find(&app);
    if (it != m_entries.end() && it->second.app.get() != &app) {
        for (auto& [id, stale] : it->second.surfaces)
            retire(std::move(stale));
        m_entries.erase(it);
        it = m_entries.end();
    }
    if (it == m_entries.end()) {
        it = m_entries.emplace(&app, Entry { app.weakPtr(), {} }).first;
        // The builder's test scripts reach a surface's page by its id.
        app.surfaceWebView = [this, weak = app.weakPtr()](const std::string& id) -> host::ZelkWebView* {
            auto* controller = weak.get();
            auto* found = controller ? this->surface(*controller, id) : nullptr;
            return found ? found->view() : nullptr;
        };
    }
    auto id = surface->id();
    auto& slot = it->second.surfaces[id];
    if (slot)
        retire(std::move(slot));
    slot = std::move(surface);
}

bool SurfaceRegistry::close(const Controller& app, const std::string& id)
{
    auto* found = entry(app);
    if (!found)
        return false;
    auto it = found->surfaces.find(id);
    if (it == found->surfaces.end())
        return false;
    auto surface = std::move(it->second);
    found->surfaces.erase(it);
    retire(std::move(surface));
    return true;
}

void SurfaceRegistry::closeAppSurfaces(const Controller& app)
{
    auto it = m_entries.find(&app);
    if (it == m_entries.end())
        return;
    auto surfaces = std::move(it->second.surfaces);
    m_entries.erase(it);
    for (auto& [id, surface] : surfaces)
        retire(std::move(surface));
}

void SurfaceRegistry::retire(std::unique_ptr<AppSurface> surface)
{
    surface->tearDown();
    std::shared_ptr<AppSurface> closing(std::move(surface));
    m_environment.loop().post([closing] { });
}

} // namespace bridge
