#include "support/TestEnvironment.h"

namespace test {

std::string TestEnvironment::defaultInformationJSON()
{
    return R"({"CFBundleIdentifier":"app.zelkai.ZelkAI","CFBundleDisplayName":"ZelkAI",)"
           R"("CFBundleShortVersionString":"0.1.0","CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}],)"
           R"("BrandAPI":"zelk","DataFolder":"ZelkAI"})";
}

TestEnvironment::TestEnvironment(const std::string& informationJSON)
    : paths(core::Paths::fromEnvironment())
    , info(core::InformationFile::fromJSONText(informationJSON))
    , defaults(loop, core::UserDefaults::fileFor(paths.configHome, "app.zelkai.ZelkAI"))
    , notifications(loop)
    , environment(loop, paths, info, defaults, notifications, platform)
    , installed(environment)
{
}

TestEnvironment::~TestEnvironment() = default;

} // namespace test
