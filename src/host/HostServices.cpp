#include "host/HostServices.h"

#include "core/Environment.h"
#include "host/AppAccessPolicy.h"
#include "host/AppFileAccess.h"
#include "host/AppLifecycleObserver.h"
#include "host/AppShortcutRegistry.h"
#include "host/AppStoreUsage.h"
#include "host/AppSurfaceDirectory.h"
#include "host/BridgeEntry.h"
#include "host/DesignTokenSource.h"
#include "host/ExampleCatalog.h"
#include "host/FallbackPageSource.h"

#include <algorithm>

namespace host {

namespace {

// The given answer, else the interface's own base.
template<typename Interface>
std::unique_ptr<Interface> orBase(std::unique_ptr<Interface> given)
{
    return given ? std::move(given) : std::make_unique<Interface>();
}

} // namespace

HostServices::HostServices(core::Environment&)
    : m_bridgeEntry(std::make_unique<BridgeEntry>())
    , m_accessPolicy(std::make_unique<AppAccessPolicy>())
    , m_designTokens(std::make_unique<DesignTokenSource>())
    , m_fallbackPages(std::make_unique<FallbackPageSource>())
    , m_exampleCatalog(std::make_unique<ExampleCatalog>())
    , m_storeUsage(std::make_unique<AppStoreUsage>())
    , m_shortcutRegistry(std::make_unique<AppShortcutRegistry>())
    , m_surfaces(std::make_unique<AppSurfaceDirectory>())
    , m_fileAccess(std::make_unique<AppFileAccess>())
{
}

HostServices::~HostServices() = default;

HostServices& HostServices::shared()
{
    return core::env().shared<HostServices>();
}

void HostServices::addObserver(AppLifecycleObserver& observer)
{
    if (std::find(m_observers.begin(), m_observers.end(), &observer) == m_observers.end())
        m_observers.push_back(&observer);
}

void HostServices::removeObserver(AppLifecycleObserver& observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), &observer), m_observers.end());
}

void HostServices::notify(const std::function<void(AppLifecycleObserver&)>& event)
{
    auto observers = m_observers;
    for (auto* observer : observers) {
        if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
            event(*observer);
    }
}

void HostServices::setBridgeEntry(std::unique_ptr<BridgeEntry> entry)
{
    m_bridgeEntry = orBase(std::move(entry));
}

void HostServices::setAccessPolicy(std::unique_ptr<AppAccessPolicy> policy)
{
    m_accessPolicy = orBase(std::move(policy));
}

void HostServices::setDesignTokens(std::unique_ptr<DesignTokenSource> source)
{
    m_designTokens = orBase(std::move(source));
}

void HostServices::setFallbackPages(std::unique_ptr<FallbackPageSource> source)
{
    m_fallbackPages = orBase(std::move(source));
}

void HostServices::setExampleCatalog(std::unique_ptr<ExampleCatalog> catalog)
{
    m_exampleCatalog = orBase(std::move(catalog));
}

void HostServices::setStoreUsage(std::unique_ptr<AppStoreUsage> usage)
{
    m_storeUsage = orBase(std::move(usage));
}

void HostServices::setShortcutRegistry(std::unique_ptr<AppShortcutRegistry> registry)
{
    m_shortcutRegistry = orBase(std::move(registry));
}

void HostServices::setSurfaces(std::unique_ptr<AppSurfaceDirectory> surfaces)
{
    m_surfaces = orBase(std::move(surfaces));
}

void HostServices::setFileAccess(std::unique_ptr<AppFileAccess> access)
{
    m_fileAccess = orBase(std::move(access));
}

} // namespace host
