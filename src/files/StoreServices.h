#pragma once

#include "host/AppLifecycleObserver.h"

namespace core {
class Environment;
}

namespace host {
class HostServices;
}

namespace files {

// The document store's part in the apps' lives: every app start asks for the
// day's backup, a builder test run has the test copy, and documents that no app holds any more are deleted from
// the person's store, then a compaction is asked for. Hears them from its
// making on, until it goes.
class StoreLifecycle final : public host::AppLifecycleObserver {
public:
    explicit StoreLifecycle(core::Environment& environment);
    ~StoreLifecycle() override;
    StoreLifecycle(const StoreLifecycle&) = delete;
    StoreLifecycle& operator=(const StoreLifecycle&) = delete;

    // host::AppLifecycleObserver
    void appDidStart(host::HTMLExperienceWindowController& controller) override;
    void storeDocumentsReleased(const std::string& storeKey) override;
    // A builder test run works on the store's test copy from its start to its end.
    void testRunStarted(host::HTMLExperienceWindowController& controller) override;
    void testRunEnded(host::HTMLExperienceWindowController& controller) override;

private:
    core::Environment& m_environment;
    host::HostServices& m_services;
};

// Attaches the store to the app hosts: the lifecycle above and the answers
// of the apps' data summaries (documents per collection and their size, from
// the person's store even during a test).
void installStoreServices(core::Environment& environment);

} // namespace files
