#include "files/StoreServices.h"

#include "core/Environment.h"
#include "files/ExperienceStore.h"
#include "host/AppStoreUsage.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"

namespace files {

namespace {

class StoreUsage final : public host::AppStoreUsage {
public:
    explicit StoreUsage(core::Environment& environment)
        : m_environment(environment)
    {
    }

    std::map<std::string, std::int64_t> collectionCounts(const std::string& storeKey) const override
    {
        return m_environment.shared<ExperienceStore>().storeCollectionCounts(storeKey);
    }
    std::int64_t dataSize(const std::string& storeKey) const override
    {
        return m_environment.shared<ExperienceStore>().storeDataSize(storeKey);
    }

private:
    core::Environment& m_environment;
};

} // namespace

StoreLifecycle::StoreLifecycle(core::Environment& environment)
    : m_environment(environment)
    , m_services(environment.shared<host::HostServices>())
{
    m_services.addObserver(*this);
}

StoreLifecycle::~StoreLifecycle()
{
    m_services.removeObserver(*this);
}

void StoreLifecycle::appDidStart(host::HTMLExperienceWindowController&)
{
    m_environment.shared<ExperienceStore>().backupStoreLater();
}

void StoreLifecycle::storeDocumentsReleased(const std::string& storeKey)
{
    auto& store = m_environment.shared<ExperienceStore>();
    store.removeAppLater(storeKey);
    store.compactStoreLater();
}

void StoreLifecycle::testRunStarted(host::HTMLExperienceWindowController& controller)
{
    m_environment.shared<ExperienceStore>().useStoreTestCopy(controller.appId());
}

void StoreLifecycle::testRunEnded(host::HTMLExperienceWindowController& controller)
{
    m_environment.shared<ExperienceStore>().dropStoreTestCopy(controller.appId());
}

void installStoreServices(core::Environment& environment)
{
    environment.shared<StoreLifecycle>();
    environment.shared<host::HostServices>().setStoreUsage(std::make_unique<StoreUsage>(environment));
}

} // namespace files
