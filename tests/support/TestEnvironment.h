#pragma once

#include "core/Environment.h"
#include "core/InformationFile.h"
#include "core/ManualEventLoop.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "platform/fake/FakePlatform.h"
#include "support/LogCapture.h"
#include "support/ScopedTempHome.h"

namespace test {

// Everything a shared instance reaches, fresh for one test: a temporary HOME,
// a virtual-time loop, empty defaults and the fake platform.
struct TestEnvironment {
    explicit TestEnvironment(const std::string& informationJSON = defaultInformationJSON());
    // Out of line: a test's own code would otherwise build the fake
    // platform's teardown, and every fake it holds, once more.
    ~TestEnvironment();

    static std::string defaultInformationJSON();

    ScopedTempHome home;
    core::ManualEventLoop loop;
    core::Paths paths;
    core::InformationFile info;
    core::UserDefaults defaults;
    core::NotificationCenter notifications;
    platform::fake::FakePlatform platform;
    core::Environment environment;
    core::ScopedEnvironment installed;
};

} // namespace test
