#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace platform {
struct CaptureRequest;
}

namespace host {

class AppAccessPolicy;
class AppFileAccess;
class AppLifecycleObserver;
class AppShortcutRegistry;
class AppSurfaceDirectory;
class AppStoreUsage;
class BridgeEntry;
class DesignTokenSource;
class ExampleCatalog;
class FallbackPageSource;
class HTMLExperienceWindowController;
class ZelkWebView;

// What the app hosts get from the subsystems above and beside them, one set
// per environment: the observers of the apps' lives, and the answers to a few
// questions, each set once at start-up. An answer that was never set (or set
// to null) comes from the interface's own base, which says what it answers.
class HostServices {
public:
    explicit HostServices(core::Environment&);
    ~HostServices();
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;
    static HostServices& shared();

    // An observer stays registered until it is removed; adding it twice has
    // no effect.
    void addObserver(AppLifecycleObserver& observer);
    void removeObserver(AppLifecycleObserver& observer);
    // Tells every observer, in the order they were added. One removed on the
    // way is not called any more; one added on the way hears the next event.
    void notify(const std::function<void(AppLifecycleObserver&)>& event);

    BridgeEntry& bridgeEntry() const { return *m_bridgeEntry; }
    void setBridgeEntry(std::unique_ptr<BridgeEntry> entry);
    AppAccessPolicy& accessPolicy() const { return *m_accessPolicy; }
    void setAccessPolicy(std::unique_ptr<AppAccessPolicy> policy);
    const DesignTokenSource& designTokens() const { return *m_designTokens; }
    void setDesignTokens(std::unique_ptr<DesignTokenSource> source);
    const FallbackPageSource& fallbackPages() const { return *m_fallbackPages; }
    void setFallbackPages(std::unique_ptr<FallbackPageSource> source);
    const ExampleCatalog& exampleCatalog() const { return *m_exampleCatalog; }
    void setExampleCatalog(std::unique_ptr<ExampleCatalog> catalog);
    const AppStoreUsage& storeUsage() const { return *m_storeUsage; }
    void setStoreUsage(std::unique_ptr<AppStoreUsage> usage);
    AppShortcutRegistry& shortcutRegistry() const { return *m_shortcutRegistry; }
    void setShortcutRegistry(std::unique_ptr<AppShortcutRegistry> registry);
    const AppSurfaceDirectory& surfaces() const { return *m_surfaces; }
    void setSurfaces(std::unique_ptr<AppSurfaceDirectory> surfaces);
    const AppFileAccess& fileAccess() const { return *m_fileAccess; }
    void setFileAccess(std::unique_ptr<AppFileAccess> access);
    // Opens the program's main window with the builder's chat; nothing until set.
    std::function<void()> showMainWindow;
    // Opens the main window on the app's chat, ready to type; nothing until set.
    std::function<void(const std::string& appId)> openAppChat;
    // Decides, once, a camera or microphone request of one of the app's
    // views; while unset every request is denied.
    std::function<void(HTMLExperienceWindowController&, ZelkWebView&, const platform::CaptureRequest&, std::function<void(bool grant)>)>
        decideCapture;

private:
    std::vector<AppLifecycleObserver*> m_observers;
    std::unique_ptr<BridgeEntry> m_bridgeEntry;
    std::unique_ptr<AppAccessPolicy> m_accessPolicy;
    std::unique_ptr<DesignTokenSource> m_designTokens;
    std::unique_ptr<FallbackPageSource> m_fallbackPages;
    std::unique_ptr<ExampleCatalog> m_exampleCatalog;
    std::unique_ptr<AppStoreUsage> m_storeUsage;
    std::unique_ptr<AppShortcutRegistry> m_shortcutRegistry;
    std::unique_ptr<AppSurfaceDirectory> m_surfaces;
    std::unique_ptr<AppFileAccess> m_fileAccess;
};

} // namespace host
