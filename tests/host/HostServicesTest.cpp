#include "host/AppLifecycleObserver.h"
#include "host/HostServices.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Hears deletions only, writes its name down and then does what it was given.
class NamedObserver final : public host::AppLifecycleObserver {
public:
    NamedObserver(std::string name, std::vector<std::string>& heard)
        : m_name(std::move(name))
        , m_heard(heard)
    {
    }
    void appDeleted(const std::string& appId) override
    {
        m_heard.push_back(m_name + " " + appId);
        if (then)
            then();
    }
    std::function<void()> then;

private:
    std::string m_name;
    std::vector<std::string>& m_heard;
};

struct HostServicesTest : testing::Test {
    void deleted(const std::string& appId)
    {
        services.notify([&appId](host::AppLifecycleObserver& observer) { observer.appDeleted(appId); });
    }

    test::TestEnvironment env;
    host::HostServices& services = host::HostServices::shared();
    std::vector<std::string> heard;
    NamedObserver first { "first", heard };
    NamedObserver second { "second", heard };
    NamedObserver third { "third", heard };
};

TEST_F(HostServicesTest, ObserversHearEventsInTheOrderTheyWereAddedOnceEach)
{
    services.addObserver(second);
    services.addObserver(first);
    services.addObserver(second);
    deleted("notes");
    EXPECT_EQ(heard, (std::vector<std::string> { "second notes", "first notes" }));

    heard.clear();
    services.removeObserver(second);
    services.addObserver(second);
    deleted("shop");
    EXPECT_EQ(heard, (std::vector<std::string> { "first shop", "second shop" })) << "added again, it comes last";
}

TEST_F(HostServicesTest, AnObserverRemovedOnTheWayIsSkippedAndOneAddedHearsTheNextEvent)
{
    services.addObserver(first);
    services.addObserver(second);
    first.then = [&] {
        services.removeObserver(second);
        services.addObserver(third);
    };
    deleted("notes");
    EXPECT_EQ(heard, std::vector<std::string> { "first notes" });

    heard.clear();
    first.then = nullptr;
    deleted("shop");
    EXPECT_EQ(heard, (std::vector<std::string> { "first shop", "third shop" }));
}

} // namespace
