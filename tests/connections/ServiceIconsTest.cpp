#include "connections/ServiceIcons.h"
#include "core/Base64.h"
#include "core/HttpClient.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "support/TestCertificates.h"
#include "support/TestEnvironment.h"
#include "support/TlsLoopbackServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

namespace {

using connections::ServiceIcons;
using nlohmann::json;

constexpr const char* kService = "app.zelkai.ZelkAI.connections";

// The favicon service: answers each domain as the test says (a 200 with a
// 300-byte picture otherwise) and keeps the addresses it was asked for.
class FaviconService {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string location;
    };

    explicit FaviconService(const test::TestCertificates& certificates)
        : m_tls(certificates)
    {
        m_tls.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            m_asked.push_back(request.target);
            auto found = m_answers.find(request.path == "/s2/favicons" ? request.get_param_value("domain") : request.path);
            Answer answer = found != m_answers.end() ? found->second : Answer { 200, picture(300), "" };
            response.status = answer.status;
            if (!answer.location.empty())
                response.set_header("Location", answer.location);
            response.set_content(answer.body, "image/png");
        });
        m_tls.start();
    }

    static std::string picture(size_t bytes) { return std::string(bytes, 'p'); }
    std::string address() const { return m_tls.address(); }
    // By the domain asked, or by the path of an address the service redirects to.
    void answer(const std::string& domainOrPath, Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_answers[domainOrPath] = std::move(answer);
    }
    std::vector<std::string> asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::vector<std::string> m_asked;
    test::TlsLoopbackServer m_tls; // last: stops first
};

struct ServiceIconsTest : testing::Test {
    test::TestEnvironment env;
    test::TestCertificates certificates { env.home.path() / "tls" };
    FaviconService service { certificates };
    int posts = 0;

    void SetUp() override
    {
        env.home.setVariable(core::HttpClient::kExtraCAFileVariable, certificates.caFile);
        useService(service.address());
        env.notifications.addObserver(ServiceIcons::kDidChange, nullptr, core::Delivery::PostingThread,
            [this](const core::Notification&) { ++posts; });
    }

    void useService(const std::string& address)
    {
        env.info = core::InformationFile::fromJSONText(R"({"CFBundleIdentifier":"app.zelkai.ZelkAI","CFBundleDisplayName":"ZelkAI",)"
                                                       R"("BrandAPI":"zelk","DataFolder":"ZelkAI","FaviconServiceHost":)"
            + json(address).dump() + "}");
    }
    ServiceIcons& icons() { return ServiceIcons::shared(); }
    json stored() { return env.defaults.value(ServiceIcons::kDefaultsKey); }
    static std::string dataURL(const std::string& bytes) { return "data:image/png;base64," + core::encodeBase64(bytes); }
    // Installs a desktop entry with an icon.
    void install(const std::string& id, const std::string& name, const std::string& png)
    {
        env.platform.apps.installed[id] = name;
        env.platform.apps.icons[id] = png;
    }
};

TEST_F(ServiceIconsTest, TwoAsksForAMissingIconDownloadItOnceAndItsArrivalIsStoredAndPosted)
{
    EXPECT_EQ(icons().serviceIcon("mcp-Linear#2"), std::nullopt);
    EXPECT_EQ(icons().serviceIcon("linear"), std::nullopt);
    ASSERT_TRUE(env.loop.runUntil([&] { return posts == 1; })) << "no favicon arrived";
    // The domain comes from the bundled catalog.
    EXPECT_EQ(service.asked(), std::vector<std::string> { "/s2/favicons?domain=linear.app&sz=64" });
    EXPECT_EQ(stored(), json({ { "linear", dataURL(FaviconService::picture(300)) } }));
    EXPECT_EQ(icons().serviceIcon("Linear"), dataURL(FaviconService::picture(300)));

    // Whatever the bytes, the stored icon is labelled a PNG; other entries stay.
    service.answer("discord.com", { 200, "GIF89a" + FaviconService::picture(120), "" });
    EXPECT_EQ(icons().serviceIcon("Discord"), std::nullopt);
    ASSERT_TRUE(env.loop.runUntil([&] { return posts == 2; }));
    EXPECT_EQ(service.asked().back(), "/s2/favicons?domain=discord.com&sz=64") << "a key the catalog lacks takes the fixed table's domain";
    EXPECT_EQ(stored(), json({ { "linear", dataURL(FaviconService::picture(300)) },
                            { "discord", dataURL("GIF89a" + FaviconService::picture(120)) } }));
}

TEST_F(ServiceIconsTest, AnAnswerThatIsNoIconIsNotStoredAndTheNextAskDownloadsAgain)
{
    struct Case {
        const char* what;
        FaviconService::Answer answer;
    } cases[] = {
        { "a placeholder of 100 bytes", { 200, FaviconService::picture(100), "" } },
        { "a status other than 200", { 404, FaviconService::picture(300), "" } },
        { "a redirect to plain http", { 302, "", "http://127.0.0.1:1/icon.png" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.answer("slack.com", c.answer);
        auto before = service.asked().size();
        // Asked again and again: once the failed answer is handled, the next ask downloads anew.
        ASSERT_TRUE(env.loop.runUntil([&] {
            EXPECT_EQ(icons().serviceIcon("slack"), std::nullopt);
            return service.asked().size() == before + 2;
        }));
        env.loop.runUntilIdle();
        EXPECT_EQ(stored(), nullptr);
        EXPECT_EQ(posts, 0);
    }

    // The smallest answer taken, from the https address the service sends the asker to.
    service.answer("slack.com", { 302, "", "/icons/slack" });
    service.answer("/icons/slack", { 200, FaviconService::picture(101), "" });
    ASSERT_TRUE(env.loop.runUntil([&] {
        icons().serviceIcon("slack");
        return posts == 1;
    }));
    EXPECT_EQ(service.asked().back(), "/icons/slack");
    EXPECT_EQ(stored(), json({ { "slack", dataURL(FaviconService::picture(101)) } }));
}

TEST_F(ServiceIconsTest, NothingIsAskedWithoutAnHttpsServiceOrADomainOrForAStoredEmptyIcon)
{
    env.defaults.set(ServiceIcons::kDefaultsKey, json { { "notion", "" }, { "airtable", 7 } });
    EXPECT_EQ(icons().serviceIcon("Notion"), std::nullopt) << "an empty stored icon";
    EXPECT_EQ(icons().serviceIcon("weather"), std::nullopt) << "no domain anywhere";
    useService("");
    EXPECT_EQ(icons().serviceIcon("github"), std::nullopt);
    useService("http://127.0.0.1:" + service.address().substr(service.address().rfind(':') + 1));
    EXPECT_EQ(icons().serviceIcon("telegram"), std::nullopt);

    // A stored value that is no text counts as missing; with the service back, only that one is asked.
    useService(service.address() + "/");
    EXPECT_EQ(icons().serviceIcon("airtable"), std::nullopt);
    ASSERT_TRUE(env.loop.runUntil([&] { return posts == 1; }));
    EXPECT_EQ(service.asked(), std::vector<std::string> { "/s2/favicons?domain=airtable.com&sz=64" });
}

TEST_F(ServiceIconsTest, AnInstalledProgramsIconWinsOverTheFavicon)
{
    env.defaults.set(ServiceIcons::kDefaultsKey, json { { "github", "data:image/png;base64,ZmF2" }, { "teatimer", "data:image/png;base64,ZmF2" } });
    install("github-desktop", "GitHub Desktop", "desktop");
    install("my-git", "My Git", "mine");
    install("tea", "Tea Timer", "tea");
    struct Case {
        const char* name;
        std::optional<std::string> program;
        std::optional<std::string> icon;
    } cases[] = {
        { "github", std::nullopt, dataURL("desktop") }, // the service's own program
        { "GitHub#2", "My Git", dataURL("mine") }, // a given program first
        { "GitHub", "Not Installed", dataURL("desktop") },
        { "Tea Timer", std::nullopt, dataURL("tea") }, // the name as given, spaces and all
    };
    for (const auto& c : cases)
        EXPECT_EQ(icons().serviceIcon(c.name, c.program), c.icon) << c.name;
    EXPECT_EQ(env.platform.apps.iconSizes, std::vector<int>(4, 64));

    env.platform.apps.installed.erase("github-desktop");
    EXPECT_EQ(icons().serviceIcon("github"), "data:image/png;base64,ZmF2");
    EXPECT_TRUE(service.asked().empty());
}

TEST_F(ServiceIconsTest, AnAppUsesEachServiceOnceAndOnlyInstalledPrograms)
{
    env.defaults.set("ZelkAICreatedApps", json { "notes" });
    env.defaults.set(ServiceIcons::kDefaultsKey, json { { "linear", "data:image/png;base64,bGlu" } });
    auto record = json { { "provider", { { "id", "linear" }, { "name", "Linear" } } }, { "token", "t" }, { "since", 1.0 } }.dump();
    env.platform.secrets.set("linear", record, kService);
    env.platform.secrets.set("mcp-Linear", record, kService);
    env.platform.secrets.set("broken", "not json", kService);
    install("slack", "Slack", "slack");
    host::ExperienceSettings settings("notes");
    settings.setAppSetting("connections", std::string(R"({"broken":"broken","linear":"linear","mcp-Linear":"mcp-Linear","gone":"gone"})"));
    settings.setAppSetting(host::ExperienceSettings::kAutomationApps, std::string("Slack\nNot Installed\nslack\n"));

    auto& app = *host::AppControllers::shared().appController("notes");
    EXPECT_EQ(icons().appServiceIcons(app),
        json::parse(R"([{"name":"Linear","icon":"data:image/png;base64,bGlu"},{"name":"Slack","icon":")" + dataURL("slack") + R"("}])"));
    EXPECT_TRUE(ServiceIcons::isNonAppleMacApp("slack")) << "by its desktop id";
    EXPECT_FALSE(ServiceIcons::isNonAppleMacApp("Not Installed"));
}

} // namespace
