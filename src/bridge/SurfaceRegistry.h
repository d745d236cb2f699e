#pragma once

#include "core/WeakPtr.h"
#include "host/AppLifecycleObserver.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace host {
class HostServices;
class ZelkWebView;
} // namespace host

namespace bridge {

class AppSurface;

// The open surfaces of every app, per app controller and by surface id. It
// holds the only strong references to them: a surface removed from it is torn
// down and its window closed. It answers the host's questions about an app's
// surfaces and closes them all when the app is switched off or torn down.
// Main thread only; one per environment.
class SurfaceRegistry final : public host::AppLifecycleObserver {
public:
    using Controller = host::HTMLExperienceWindowController;

    explicit SurfaceRegistry(core::Environment& environment);
    ~SurfaceRegistry() override;
    SurfaceRegistry(const SurfaceRegistry&) = delete;
    SurfaceRegistry& operator=(const SurfaceRegistry&) = delete;
    static SurfaceRegistry& shared();

    // The app's surfaces in the order of their ids; empty when it has none.
    std::vector<AppSurface*> surfacesForApp(const Controller& app) const;
    AppSurface* surface(const Controller& app, const std::string& id) const;
    // The app's surface whose page is that very view; none for a null view.
    AppSurface* surfaceForView(const Controller& app, const host::ZelkWebView* view) const;

    // Registers the surface under its id; one already there with that id is closed first.
    void add(Controller& app, std::unique_ptr<AppSurface> surface);
    // Removes the surface with that id and, when it was there, tears it down
    // and closes its window; false when the app had none with that id.
    bool close(const Controller& app, const std::string& id);
    // Closes every surface of the app.
    void closeAppSurfaces(const Controller& app);

    // host::AppLifecycleObserver
    void appTurnedOff(Controller& app) override { closeAppSurfaces(app); }
    void appWillTearDown(Controller& app) override { closeAppSurfaces(app); }

private:
    struct Entry {
        core::WeakPtr<Controller> app;
        std::map<std::string, std::unique_ptr<AppSurface>> surfaces;
    };
    const Entry* entry(const Controller& app) const;
    Entry* entry(const Controller& app);
    // Tears the surface down and lets it go once the current event is over:
    // its own window or page may be what called.
    void retire(std::unique_ptr<AppSurface> surface);

    core::Environment& m_environment;
    host::HostServices& m_services;
    std::map<const Controller*, Entry> m_entries;
};

} // namespace bridge
