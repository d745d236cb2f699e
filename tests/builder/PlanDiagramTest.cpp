#include "builder/DraftPictures.h"
#include "builder/PageShot.h"
#include "builder/PlanDiagram.h"

#include "core/Resources.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/FixedRemoteFlags.h"
#include "online/RemoteFlags.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using test::readFile;
using test::writeFile;

// Stands for the chat page: records what planDiagram was called with.
class RecordingPage final : public builder::PlanDiagramPage {
public:
    void callPlanDiagram(std::string_view method, const nlohmann::json& argument) override
    {
        calls.push_back({ std::string(method), argument });
    }
    bool prefersDarkAppearance() const override { return dark; }
    std::optional<std::string> programIcon(const std::string& app, int points) const override
    {
        iconAsks.push_back({ app, points });
        auto found = programs.find(app);
        return found != programs.end() ? std::optional<std::string>(found->second) : std::nullopt;
    }

    struct Call {
        std::string method;
        nlohmann::json argument;
    };
    std::vector<Call> calls;
    bool dark = false;
    // The desktop's programs with an icon, and what was asked of them.
    std::map<std::string, std::string> programs;
    mutable std::vector<std::pair<std::string, int>> iconAsks;
    core::WeakPtrFactory<builder::PlanDiagramPage> weakFactory { this };
};

struct PlanDiagramTest : testing::Test {
    PlanDiagramTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes" });
        env.defaults.set("ZelkAICurrentApp", "notes");
        // Every off-screen page "draws" a picture of its size once it has loaded.
        env.platform.webViewFactory.onOffscreenView = [this](platform::fake::FakeOffscreenWebView& offscreen) {
            offscreens.push_back(&offscreen);
            offscreen.fakeView.scriptResult = [this](const std::string&) { return measured; };
        };
    }

    void setFlags(const nlohmann::json& flags)
    {
        online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(flags));
    }

    builder::PlanAnswerTarget target() { return page->weakFactory.makeWeakPtr(); }

    // The newest off-screen view finishes loading; its snapshot is a picture of its size then.
    void finishShot(bool withPicture = true)
    {
        ASSERT_FALSE(offscreens.empty());
        auto* offscreen = offscreens.back();
        offscreen->fakeView.finishLoad();
        if (withPicture)
            offscreen->fakeView.snapshotPNG = test::encodedPicture(int(offscreen->width), int(offscreen->height), 0xffffffff);
    }

    fs::path appFolder() { return host::AppControllers::shared().currentAppController().folder(); }

    test::TestEnvironment env;
    std::unique_ptr<RecordingPage> page = std::make_unique<RecordingPage>();
    std::vector<platform::fake::FakeOffscreenWebView*> offscreens;
    core::Result<std::string> measured = std::string("null");
};

TEST_F(PlanDiagramTest, PlanOnlyTurnsAreTheFirstOfANewAppWithDiagramsOn)
{
    struct Case {
        const char* name;
        nlohmann::json flags;
        bool newApp;
        std::vector<std::string> replies;
        bool planOnly;
    };
    const Case cases[] = {
        { "a new app", nlohmann::json::object(), true, { "Hello", "What should it do?" }, true },
        { "an app that exists", nlohmann::json::object(), false, {}, false },
        { "diagrams off", { { "plan_diagram", false } }, true, {}, false },
        { "a flag that is no Boolean", { { "plan_diagram", "false" } }, true, {}, true },
        { "a plan shown", nlohmann::json::object(), true, { "Here it is:\n```plan\n{}\n```" }, false },
        { "a draft shown", nlohmann::json::object(), true, { "```draft\n{}\n```" }, false },
        { "a plain code block", nlohmann::json::object(), true, { "```json\n{}\n```" }, true },
    };
    for (const auto& c : cases) {
        setFlags(c.flags);
        EXPECT_EQ(builder::planOnlyRule(c.newApp, c.replies), c.planOnly) << c.name;
    }
}

TEST_F(PlanDiagramTest, SettingsGetTheStoredPlanOnlyWithDiagramsOn)
{
    nlohmann::json plan = { { "title", "Morning mail" }, { "nodes", nlohmann::json::array() } };
    EXPECT_EQ(builder::planDiagramConfig({ { "name", "Mail" }, { "plan", plan } }), plan);
    EXPECT_TRUE(builder::planDiagramConfig({ { "name", "Mail" } }).is_null());
    setFlags({ { "plan_diagram", false } });
    EXPECT_TRUE(builder::planDiagramConfig({ { "plan", plan } }).is_null());
}

TEST_F(PlanDiagramTest, TheChatPageGetsTheLayoutLibraryInItsMarkerUnlessDiagramsAreOff)
{
    const std::string page = "<head>/*x*/</head><body><!--PLAN--></body>";
    auto dagre = core::resource("plans/dagre.min.js");
    ASSERT_TRUE(dagre && dagre->size() > 10000) << "the layout library is embedded";
    EXPECT_TRUE(core::resource("plans/dagre-LICENSE").has_value());

    auto filled = builder::planDiagramScript(page);
    EXPECT_EQ(filled.find("<!--PLAN-->"), std::string::npos);
    EXPECT_NE(filled.find("<script>" + std::string(*dagre) + "</script><script>"), std::string::npos);
    EXPECT_NE(filled.find("<body><style>"), std::string::npos);

    setFlags({ { "plan_diagram", false } });
    EXPECT_EQ(builder::planDiagramScript(page), "<head>/*x*/</head><body></body>");
}

TEST_F(PlanDiagramTest, IconRequestsAreCappedAndUnknownNamesLeftOut)
{
    nlohmann::json icons = nlohmann::json::array();
    for (const auto& name : builder::planPageIconNames())
        icons.push_back(name);
    for (const char* more : { "rat", "sun", "moon", "cpu", "user", "list", "info", "plus", "play", "keyboard", "wrench", "pencil" })
        icons.push_back(more);
    icons.push_back("no-such-icon");
    ASSERT_GT(icons.size(), 40u);
    nlohmann::json apps = nlohmann::json::array();
    for (int i = 0; i < 25; ++i)
        apps.push_back("org.example.App" + std::to_string(i));
    std::string longId(60, 'a');
    apps[0] = longId;

    auto answer = builder::planIconsAnswer({ { "icons", icons }, { "apps", apps }, { "services", "Mail" } });
    EXPECT_EQ(answer["icons"].size(), 40u);
    EXPECT_TRUE(answer["icons"].contains("x"));
    EXPECT_FALSE(answer["icons"].contains("pencil")) << "beyond the first 40 names";
    EXPECT_NE(answer["icons"]["mail"].get<std::string>().find("<path"), std::string::npos);
    EXPECT_EQ(answer["apps"].size(), 20u);
    EXPECT_TRUE(answer["apps"].contains(longId.substr(0, 40)));
    EXPECT_TRUE(answer["apps"][longId.substr(0, 40)].is_null());
    EXPECT_EQ(answer["services"], nlohmann::json::object()) << "a member of another type counts as an empty list";

    EXPECT_TRUE(builder::handlePlanMessage("planIcons", { { "icons", { "mail", "no-such-icon" } }, { "services", { "Slack" } } }, target()));
    ASSERT_EQ(page->calls.size(), 1u);
    EXPECT_EQ(page->calls[0].method, "icons");
    EXPECT_EQ(page->calls[0].argument["icons"].size(), 1u);
    EXPECT_EQ(page->calls[0].argument["services"], nlohmann::json({ { "Slack", nullptr } }));
    EXPECT_FALSE(builder::handlePlanMessage("planElse", nlohmann::json::object(), target()));
}

TEST_F(PlanDiagramTest, AProgramAPlanNamesShowsItsOwnIcon)
{
    page->programs = { { "org.gnome.Calendar", "data:image/png;base64,QUJD" } };
    EXPECT_TRUE(builder::handlePlanMessage("planIcons", { { "apps", { "org.gnome.Calendar", "com.apple.mail" } } }, target()));
    ASSERT_EQ(page->calls.size(), 1u);
    EXPECT_EQ(page->calls[0].argument["apps"],
        (nlohmann::json { { "org.gnome.Calendar", "data:image/png;base64,QUJD" }, { "com.apple.mail", nullptr } }));
    EXPECT_EQ(page->iconAsks, (std::vector<std::pair<std::string, int>> { { "org.gnome.Calendar", 48 }, { "com.apple.mail", 48 } }));
}

TEST_F(PlanDiagramTest, AServiceAPlanNamesShowsTheIconTheInstalledSourceKnows)
{
    struct KnownIcons final : builder::PlanServiceIcons {
        std::optional<std::string> serviceIcon(const std::string& name) override
        {
            return name == "Slack" ? std::optional<std::string>("data:image/png;base64,U0w=") : std::nullopt;
        }
    };
    builder::PlanServiceIcons::install(std::make_unique<KnownIcons>());
    EXPECT_TRUE(builder::handlePlanMessage("planIcons", { { "services", { "Slack", "Notion" } } }, target()));
    ASSERT_EQ(page->calls.size(), 1u);
    EXPECT_EQ(page->calls[0].argument["services"], (nlohmann::json { { "Slack", "data:image/png;base64,U0w=" }, { "Notion", nullptr } }));
}

TEST_F(PlanDiagramTest, CopyingAPlanPutsItsPictureOnTheClipboardAfterItHasLoaded)
{
    EXPECT_TRUE(builder::handlePlanMessage("planCapture", { { "html", "<div class=\"plan-shot\">Steps</div>" } }, target()));
    ASSERT_EQ(offscreens.size(), 1u);
    EXPECT_EQ(offscreens[0]->width, 1080);
    EXPECT_EQ(offscreens[0]->height, 1350);
    EXPECT_EQ(builder::PageShot::liveCount(), 1u);
    finishShot();
    const auto& loaded = offscreens[0]->fakeView.loadedHTML;
    ASSERT_TRUE(loaded);
    EXPECT_NE(loaded->find("<body><div class=\"plan-shot\">Steps</div></body>"), std::string::npos);
    EXPECT_TRUE(offscreens[0]->fakeView.loadedBaseFolder.empty());
    ASSERT_EQ(offscreens[0]->fakeView.ruleLists.size(), 1u) << "the offline rule";

    env.loop.advanceBy(299ms);
    EXPECT_TRUE(page->calls.empty());
    env.loop.advanceBy(1ms);
    EXPECT_EQ(env.platform.clipboard.contents().types, std::vector<std::string>({ "image/png" }));
    ASSERT_TRUE(env.platform.clipboard.contents().png);
    EXPECT_EQ(builder::pngPixelSize(*env.platform.clipboard.contents().png), std::make_pair(1080.0, 1350.0));
    ASSERT_EQ(page->calls.size(), 1u);
    EXPECT_EQ(page->calls[0].method, "captured");
    EXPECT_EQ(page->calls[0].argument, nlohmann::json({ { "how", "copy" } }));
    EXPECT_EQ(builder::PageShot::liveCount(), 0u);
    env.loop.runUntilIdle();
}

TEST_F(PlanDiagramTest, SavingAPlanAsksWhereWithAFileNameFromTheTitle)
{
    auto key = env.platform.createWindow();
    env.platform.app.key = key.get();
    builder::capturePlan({ { "html", "<p>x</p>" }, { "how", "save" }, { "title", "Mail/Calendar" } }, target());
    finishShot();
    env.loop.advanceBy(300ms);
    ASSERT_TRUE(env.platform.panels.isShowing());
    const auto& request = env.platform.panels.showing();
    EXPECT_EQ(request.kind, platform::FilePanelKind::Save);
    EXPECT_EQ(request.suggestedName, "Mail-Calendar diagram.png");
    EXPECT_EQ(request.mimeTypes, std::vector<std::string>({ "image/png" }));
    EXPECT_EQ(request.parent, key.get());
    EXPECT_EQ(env.platform.clipboard.changeCount(), 0) << "a save leaves the clipboard alone";

    auto chosen = env.home.path() / "plan.png";
    env.platform.panels.choose({ chosen });
    EXPECT_EQ(builder::pngPixelSize(readFile(chosen)), std::make_pair(1080.0, 1350.0));
    ASSERT_EQ(page->calls.size(), 1u);
    EXPECT_EQ(page->calls[0].argument, nlohmann::json({ { "how", "save" } }));

    // Without a key window the panel is modal on its own; a cancelled one answers nothing.
    env.platform.app.key = nullptr;
    builder::capturePlan({ { "html", "<p>x</p>" }, { "how", "save" } }, target());
    finishShot();
    env.loop.advanceBy(300ms);
    ASSERT_TRUE(env.platform.panels.isShowing());
    EXPECT_EQ(env.platform.panels.showing().parent, nullptr);
    EXPECT_EQ(env.platform.panels.showing().suggestedName, "Plan diagram.png");
    env.platform.panels.cancel();
    EXPECT_EQ(page->calls.size(), 1u);
}

TEST_F(PlanDiagramTest, APlanWithoutAPictureBeepsAndLeavesTheLiveList)
{
    struct Case {
        const char* name;
        std::function<void(PlanDiagramTest&)> fail;
    };
    const Case cases[] = {
        { "the page fails", [](PlanDiagramTest& t) { t.offscreens.back()->fakeView.failLoad("refused"); } },
        { "it never finishes", [](PlanDiagramTest& t) { t.env.loop.advanceBy(10s); } },
        { "the snapshot fails", [](PlanDiagramTest& t) {
             t.finishShot(false);
             t.env.loop.advanceBy(300ms);
         } },
    };
    int beeps = 0;
    for (const auto& c : cases) {
        builder::capturePlan({ { "html", "<p>x</p>" } }, target());
        env.loop.runUntilIdle();
        c.fail(*this);
        EXPECT_EQ(env.platform.sounds.beeps, ++beeps) << c.name;
        EXPECT_EQ(builder::PageShot::liveCount(), 0u) << c.name;
        EXPECT_TRUE(page->calls.empty()) << c.name;
        EXPECT_EQ(env.platform.clipboard.changeCount(), 0) << c.name;
    }
    // A body without html does nothing.
    builder::capturePlan({ { "how", "copy" } }, target());
    EXPECT_EQ(offscreens.size(), 3u);
}

TEST_F(PlanDiagramTest, AnAnswerForAPageThatIsGoneIsDropped)
{
    builder::capturePlan({ { "html", "<p>x</p>" } }, target());
    page.reset();
    finishShot();
    env.loop.advanceBy(300ms);
    EXPECT_TRUE(env.platform.clipboard.contents().png) << "the copy itself is made";
    EXPECT_EQ(builder::PageShot::liveCount(), 0u);
}

TEST_F(PlanDiagramTest, ADraftIsDrawnAtItsBodySizeClampedAndKeptBesideThePage)
{
    struct Case {
        const char* name;
        core::Result<std::string> measured;
        double width, height;
    };
    const Case cases[] = {
        { "small", std::string("[200,150]"), 320, 240 },
        { "large", std::string("[2000,1400]"), 1600, 1000 },
        { "in range", std::string("[900,600]"), 900, 600 },
        { "no body", core::Result<std::string>(core::Error("null is not an object")), 1280, 800 },
        { "not two numbers", std::string("[900]"), 1280, 800 },
    };
    auto folder = appFolder();
    for (const auto& c : cases) {
        writeFile(folder / ".support/draft.html", "<body>draft</body>");
        fs::remove(folder / ".support/draft.png");
        page->calls.clear();
        measured = c.measured;
        builder::sendDraftPicture(folder, "", "", "", target());
        finishShot();
        auto& view = offscreens.back()->fakeView;
        EXPECT_EQ(view.loadedFolder, folder) << c.name;
        EXPECT_EQ(view.loadedPage, ".support/draft.html") << c.name;
        EXPECT_EQ(offscreens.back()->width, c.width) << c.name;
        EXPECT_EQ(offscreens.back()->height, c.height) << c.name;
        env.loop.advanceBy(300ms);
        ASSERT_EQ(page->calls.size(), 1u) << c.name;
        const auto& message = page->calls[0].argument;
        EXPECT_EQ(page->calls[0].method, "draft");
        EXPECT_EQ(message["width"], c.width) << c.name;
        EXPECT_EQ(message["height"], c.height) << c.name;
        EXPECT_EQ(message["image"].get<std::string>().rfind("data:image/png;base64,", 0), 0u) << c.name;
        EXPECT_EQ(builder::pngPixelSize(readFile(folder / ".support/draft.png")), std::make_pair(c.width, c.height)) << c.name;
    }
}

TEST_F(PlanDiagramTest, ACurrentPictureAnswersWithoutAViewAndAChangedPageIsDrawnAgain)
{
    auto folder = appFolder();
    writeFile(folder / ".support/draft-17.html", "<body>frozen</body>");
    writeFile(folder / ".support/draft-17.png", test::encodedPicture(640, 400, 0xff0000ff));
    // Backing scale 2: the picture's points are half its pixels.
    env.platform.screenList.front().backingScaleFactor = 2;

    EXPECT_TRUE(builder::handlePlanMessage("planDraft", { { "piece", 7 }, { "version", "17" } }, target()));
    EXPECT_EQ(env.platform.webViewFactory.offscreenViewCount, 0);
    ASSERT_EQ(page->calls.size(), 1u);
    auto message = page->calls[0].argument;
    EXPECT_EQ(message["piece"], "");
    EXPECT_EQ(message["version"], "17");
    EXPECT_EQ(message["width"], 320);
    EXPECT_EQ(message["height"], 200);

    // No screen at all counts as scale 2 too.
    env.platform.screenList.clear();
    builder::sendDraftPicture(folder, "17", "", "17", target());
    EXPECT_EQ(page->calls.back().argument["width"], 320);

    // A page newer than its picture, or a picture that is no image, is drawn again.
    auto later = fs::last_write_time(folder / ".support/draft-17.png") + 5s;
    fs::last_write_time(folder / ".support/draft-17.html", later);
    builder::sendDraftPicture(folder, "17", "", "17", target());
    ASSERT_EQ(offscreens.size(), 1u);
    EXPECT_EQ(offscreens[0]->fakeView.loadedPage, ".support/draft-17.html");
    writeFile(folder / ".support/draft.html", "<body>live</body>");
    writeFile(folder / ".support/draft.png", "not a picture");
    builder::sendDraftPicture(folder, "", "", "", target());
    EXPECT_EQ(offscreens.size(), 2u);
}

TEST_F(PlanDiagramTest, AMissingDraftOrAVersionOfOtherCharactersIsAnsweredAsAsked)
{
    auto folder = appFolder();
    builder::sendDraftPicture(folder, "", "main", "", target());
    ASSERT_EQ(page->calls.size(), 1u);
    EXPECT_EQ(page->calls[0].argument, nlohmann::json({ { "piece", "main" }, { "version", "" }, { "image", nullptr }, { "width", 0 }, { "height", 0 } }));

    writeFile(folder / ".support/draft.html", "<body>live</body>");
    builder::sendDraftPicture(folder, "abc", "", "abc", target());
    ASSERT_EQ(offscreens.size(), 1u);
    EXPECT_EQ(offscreens[0]->fakeView.loadedPage, ".support/draft.html");
    offscreens[0]->fakeView.failLoad("gone");
    ASSERT_EQ(page->calls.size(), 2u);
    EXPECT_EQ(page->calls[1].argument["version"], "abc");
    EXPECT_TRUE(page->calls[1].argument["image"].is_null());
    EXPECT_FALSE(fs::exists(folder / ".support/draft.png"));
    EXPECT_EQ(builder::PageShot::liveCount(), 0u);
}

TEST_F(PlanDiagramTest, TheDraftGetsTheAppsTokensBeforeItsContentAndTheDarkLookWhenChosen)
{
    auto folder = appFolder();
    writeFile(folder / ".support/draft.html", "<body>live</body>");
    page->dark = true;
    builder::sendDraftPicture(folder, "", "", "", target());
    ASSERT_EQ(offscreens.size(), 1u);
    const auto& scripts = offscreens[0]->fakeView.userScripts;
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].frames, platform::InjectionFrames::MainFrameOnly);
    EXPECT_EQ(scripts[0].source, builder::draftStyleScript(true));
    EXPECT_NE(scripts[0].source.find("color-scheme: dark"), std::string::npos);
    EXPECT_EQ(builder::draftStyleScript(false).find("color-scheme"), std::string::npos);
    EXPECT_EQ(builder::draftStyleScript(false).rfind("(() => { const s = document.createElement('style'); s.textContent = [", 0), 0u);
}

} // namespace
