#include "core/Identity.h"
#include "core/InformationFile.h"

#include <gtest/gtest.h>

namespace {

core::Identity identityFrom(const std::string& json)
{
    return core::Identity(core::InformationFile::fromJSONText(json));
}

TEST(Identity, ValuesAndTheirFallbacks)
{
    struct Case {
        const char* info;
        const char* displayName;
        const char* scheme;
        const char* api;
        const char* dataFolder;
        bool projects;
    } cases[] = {
        { R"({})", "App", "brenthaw", "zelk", "ZelkAI", false },
        { R"({"CFBundleDisplayName": ""})", "", "brenthaw", "zelk", "ZelkAI", false },
        { R"({"CFBundleDisplayName": 5})", "App", "brenthaw", "zelk", "ZelkAI", false },
        { R"({"CFBundleDisplayName": "Zed", "CFBundleURLTypes": [{"CFBundleURLSchemes": ["zed", "z2"]}]})", "Zed", "zed", "zelk", "ZelkAI", false },
        // Only the first URL type counts, even when a later one has schemes.
        { R"({"CFBundleURLTypes": [{"CFBundleURLName": "x"}, {"CFBundleURLSchemes": ["later"]}]})", "App", "brenthaw", "zelk", "ZelkAI", false },
        { R"({"CFBundleURLTypes": [{"CFBundleURLSchemes": []}]})", "App", "brenthaw", "zelk", "ZelkAI", false },
        { R"({"CFBundleURLTypes": [{"CFBundleURLSchemes": [7, "x"]}]})", "App", "brenthaw", "zelk", "ZelkAI", false },
        { R"({"CFBundleURLTypes": {"CFBundleURLSchemes": ["x"]}})", "App", "brenthaw", "zelk", "ZelkAI", false },
        { R"({"BrandAPI": ""})", "App", "brenthaw", "zelk", "ZelkAI", false },
        { R"({"BrandAPI": "acme", "DataFolder": "Acme"})", "App", "brenthaw", "acme", "Acme", false },
        { R"({"DataFolder": ""})", "App", "brenthaw", "zelk", "ZelkAI", false },
        { R"({"CFBundleIdentifier": "app.zelkai.ZelkAI.projects", "DataFolder": "Custom"})", "App", "brenthaw", "zelk", "ZelkAI-Projects", true },
        { R"({"CFBundleIdentifier": "app.projects.ZelkAI"})", "App", "brenthaw", "zelk", "ZelkAI", false },
    };
    for (const auto& c : cases) {
        auto identity = identityFrom(c.info);
        EXPECT_EQ(identity.appDisplayName(), c.displayName) << c.info;
        EXPECT_EQ(identity.appURLScheme(), c.scheme) << c.info;
        EXPECT_EQ(identity.bridgeAPIName(), c.api) << c.info;
        EXPECT_EQ(identity.dataFolderName(), c.dataFolder) << c.info;
        EXPECT_EQ(identity.isProjectsVariant(), c.projects) << c.info;
    }
}

TEST(Identity, AliasScriptText)
{
    EXPECT_EQ(identityFrom(R"({"BrandAPI": ""})").bridgeAliasScript(),
        "(() => { const api = window.zelk; for (const n of ['zelk', 'zelk']) if (window[n] !== api) "
        "Object.defineProperty(window, n, { value: api, configurable: false, writable: false }); })();");
    EXPECT_EQ(identityFrom(R"({"BrandAPI": "acme"})").bridgeAliasScript(),
        "(() => { const api = window.zelk; for (const n of ['acme', 'zelk']) if (window[n] !== api) "
        "Object.defineProperty(window, n, { value: api, configurable: false, writable: false }); })();");
}

TEST(Identity, RegistryNotificationNamesFollowTheVariant)
{
    auto normal = identityFrom(R"({"CFBundleIdentifier": "app.zelkai.ZelkAI"})");
    auto projects = identityFrom(R"({"CFBundleIdentifier": "app.zelkai.ZelkAI.projects"})");
    EXPECT_EQ(normal.notificationName(core::kAppDidSelect), "ZelkAIAppDidSelect");
    EXPECT_EQ(projects.notificationName(core::kAppDidSelect), "ZelkAIProjectsAppDidSelect");
    EXPECT_EQ(projects.notificationName(core::kActivityChanged), "ZelkAIProjectsActivityChanged");
    EXPECT_EQ(projects.notificationName("BrenthawIssuesChanged"), "BrenthawIssuesChanged");
    EXPECT_EQ(projects.notificationName("ThemeManagerDidChange"), "ThemeManagerDidChange");
}

} // namespace

namespace {

TEST(Identity, TheAnthropicKeysServiceFollowsTheBundleIdentifier)
{
    EXPECT_EQ(identityFrom(R"({"CFBundleIdentifier": "app.zelkai.ZelkAI"})").anthropicKeyService(), "app.zelkai.ZelkAI.anthropic-api-key");
    EXPECT_EQ(identityFrom(R"({})").anthropicKeyService(), "Brenthaw.anthropic-api-key");
    EXPECT_EQ(identityFrom(R"({"CFBundleIdentifier": ""})").anthropicKeyService(), "Brenthaw.anthropic-api-key");
}

} // namespace
