#pragma once

#include "host/AppLifecycleObserver.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"

#include <set>
#include <string>
#include <vector>

namespace test {

// Writes down the lifecycle events it hears while it lives, as "<event> <app
// id>" ("started notes", "store released notes"), in the order they came.
// Given names, it writes down only those events.
class LifecycleRecorder final : public host::AppLifecycleObserver {
public:
    explicit LifecycleRecorder(std::set<std::string> only = {})
        : m_only(std::move(only))
    {
        host::HostServices::shared().addObserver(*this);
    }
    ~LifecycleRecorder() override { host::HostServices::shared().removeObserver(*this); }
    LifecycleRecorder(const LifecycleRecorder&) = delete;
    LifecycleRecorder& operator=(const LifecycleRecorder&) = delete;

    std::vector<std::string> events;

    using Controller = host::HTMLExperienceWindowController;
    void appPagesWillLoad(Controller& c) override { add("pages will load", c.appId()); }
    void appDidStart(Controller& c) override { add("started", c.appId()); }
    void appWillShow(Controller& c) override { add("will show", c.appId()); }
    void appTurnedOn(Controller& c) override { add("turned on", c.appId()); }
    void appTurnedOff(Controller& c) override { add("turned off", c.appId()); }
    void appDidClose(Controller& c) override { add("closed", c.appId()); }
    void appWillTearDown(Controller& c) override { add("will tear down", c.appId()); }
    void appDidTearDown(Controller& c) override { add("torn down", c.appId()); }
    void testRunStarted(Controller& c) override { add("test started", c.appId()); }
    void testRunEnded(Controller& c) override { add("test ended", c.appId()); }
    void accessibilityGranted(Controller& c) override { add("accessibility granted", c.appId()); }
    void appCreated(Controller& c) override { add("created", c.appId()); }
    void appGrantedFolder(Controller& c, const std::filesystem::path& folder) override
    {
        add("granted folder", c.appId() + " " + folder.string());
    }
    void appWillBeTrashed(const std::string& appId) override { add("will be trashed", appId); }
    void appDeleted(const std::string& appId) override { add("deleted", appId); }
    void appDataCleared(const std::string& appId) override { add("data cleared", appId); }
    void storeDocumentsReleased(const std::string& storeKey) override { add("store released", storeKey); }

private:
    void add(const std::string& event, const std::string& subject)
    {
        if (m_only.empty() || m_only.count(event))
            events.push_back(event + " " + subject);
    }

    std::set<std::string> m_only;
};

} // namespace test
