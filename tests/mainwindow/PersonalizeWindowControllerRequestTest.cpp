#include "builder/AgentFiles.h"
#include "builder/ConnectorCatalog.h"
#include "builder/RunFiles.h"
#include "core/Base64.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/SupportFolder.h"
#include "mainwindow/ChatTranscript.h"
#include "mainwindow/NewAppFlow.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/RequestUsage.h"
#include "online/FixedRemoteFlags.h"
#include "online/RemoteFlags.h"
#include "registry/GitTestSupport.h"
#include "registry/Projects.h"
#include "registry/ZelkAIMode.h"
#include "support/ChatCalls.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <regex>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using mainwindow::ChatEntry;
using mainwindow::PersonalizeWindowController;
using nlohmann::json;
using Strings = std::vector<std::string>;

constexpr long long kSeconds = 1'700'000'000;
const std::string kSeparator = "\n\n---\n\n";
const std::string kRecapHeading = "(A new conversation with you, to keep it light. The app's files are exactly as they are now; "
                                  "read what you need. The last exchanges before this one:)";
const std::string kPlanWithDrafts = "(This app is new: reply with its plan only, as the guide says (a draft when it has anything to "
                                    "look at, else the diagram), and wait. Nothing else can change until the person answers it.)";
const std::string kPlanOnly = "(This app is new: reply with its plan only, as the guide says, and wait. No file can change until "
                              "the person answers it.)";

struct Started {
    mainwindow::UsageRequest request;
    std::string appId;
    std::string remembered;
};

// Writes down what a request leaves for the usage subsystem.
struct RecordingUsage : mainwindow::RequestUsage {
    explicit RecordingUsage(std::vector<Started>& log) : log(log) { }
    void requestStarted(const mainwindow::UsageRequest& request, const std::string& appId) override
    {
        log.push_back({ request, appId, "" });
    }
    void rememberRequest(const std::string& id, const std::string& text, const std::string& appId) override
    {
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().request.id, id);
        EXPECT_EQ(log.back().appId, appId);
        log.back().remembered = text;
    }
    std::vector<Started>& log;
};

std::string picture(const std::string& type, const std::string& bytes)
{
    return "data:image/" + type + ";base64," + core::encodeBase64(bytes);
}

struct PersonalizeWindowControllerRequestTest : testing::Test {
    PersonalizeWindowControllerRequestTest()
    {
        test::isolateGit(env.home);
        env.loop.setWallClockStart(std::chrono::system_clock::time_point(std::chrono::seconds(kSeconds)));
        env.defaults.set("ZelkAICreatedApps", Strings {});
        setFlags(json::object());
        mainwindow::RequestUsage::install(std::make_unique<RecordingUsage>(started));
        writeAgent();
        controller = &PersonalizeWindowController::shared();
        notes = *host::newAppOfKind("notes");
        env.loop.runUntilIdle();
        // The project's repository and first version, as every request makes sure of.
        EXPECT_TRUE(builder::AgentFiles(builder::ConnectorCatalog()).writeAgentFiles().has_value());
        page().postMessage("personalize", R"({"action":"loaded"})");
        env.loop.runUntilIdle();
        newCalls();
    }

    void setFlags(const json& flags) { online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(flags)); }
    void writeAgent()
    {
        auto agent = env.paths.home / ".local" / "bin" / "claude";
        test::writeFile(agent, "#!/bin/sh\n[ \"$1\" = --help ] && exit 0\nexec /bin/cat > /dev/null\n");
        fs::permissions(agent, fs::perms::owner_all);
    }

    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(controller->webView().view()); }
    fs::path project() const { return registry::projectFolderURL(*registry::projectOfApp(notes)); }
    fs::path support() const { return host::supportFolderURL(); }

    // The Settings tab's state has tests of its own.
    Strings newCalls()
    {
        auto calls = test::newChatScripts(page(), m_seen);
        std::erase_if(calls, [](const std::string& call) { return call.starts_with("chat.settings("); });
        return calls;
    }

    // A second version of the project: the app is no longer new.
    void addVersion()
    {
        test::writeFile(project() / "notes" / "extra.css", "body {}\n");
        test::personGit(project(), { "add", "-A" });
        test::personGit(project(), { "commit", "-qm", "A change" });
    }

    // A fresh conversation: no transcript, run files or pictures.
    void forgetConversation()
    {
        fs::remove_all(support() / "attachments");
        for (const char* name : { "chat.json", "session-id", "session-meta.json", "pending-note.txt" })
            fs::remove(support() / name);
        controller->showCurrentAppChat();
        env.loop.runUntilIdle();
        newCalls();
    }

    // Sends, waits for the agent to end; the full prompt it was given, if any.
    std::optional<std::string> send(const std::string& text, const Strings& images = {})
    {
        controller->run().lastRun.reset();
        controller->sendBuildRequest(text, images);
        EXPECT_TRUE(env.loop.runUntil([&] { return !controller->run().process && !controller->run().working; }, 30s));
        env.loop.runUntilIdle();
        if (!controller->run().lastRun)
            return std::nullopt;
        return controller->run().lastRun->prompt;
    }

    // The part of the prompt after the context block.
    static std::string request(const std::string& prompt)
    {
        auto at = prompt.find(kSeparator);
        EXPECT_NE(at, std::string::npos);
        EXPECT_EQ(prompt.rfind("**Orvane now** (", 0), 0u);
        return at == std::string::npos ? prompt : prompt.substr(at + kSeparator.size());
    }

    test::TestEnvironment env;
    std::vector<Started> started;
    PersonalizeWindowController* controller = nullptr;
    std::string notes;

private:
    size_t m_seen = 0;
};

TEST_F(PersonalizeWindowControllerRequestTest, ThePromptIsRecapNoteTextPicturesAndThePlanRule)
{
    addVersion();
    const std::string folder = ".support/attachments/" + std::to_string(kSeconds);
    struct Case {
        const char* name;
        std::string text;
        Strings images;
        bool staleConversation = false;
        std::optional<std::string> note;
        std::string prompt;
        Strings saved;
    };
    const Case cases[] = {
        { "text alone", "Make the clock bigger", {}, false, std::nullopt, "Make the clock bigger", {} },
        { "a picture without text", "", { picture("png", "p") }, false, std::nullopt,
            "Look at the attached image.\n\n(The person attached an image. Look at it with the Read tool: " + folder + "-1.png)",
            { folder + "-1.png" } },
        { "two pictures", "Like these", { picture("jpeg", "a"), "data:image/png;base64,broken", picture("gif", "c") }, false,
            std::nullopt,
            "Like these\n\n(The person attached 2 images. Look at them with the Read tool: " + folder + "-1.jpg, " + folder + "-3.gif)",
            { folder + "-1.jpg", folder + "-3.gif" } },
        { "pictures none of which saved", "", { "data:image/svg+xml;base64,PHN2Zy8+" }, false, std::nullopt,
            "Look at the attached image.", {} },
        { "a note", "Go on", {}, false, "(Note from ZelkAI: the person went back to an earlier version.)",
            "(Note from ZelkAI: the person went back to an earlier version.)\n\nGo on", {} },
        { "a recap and a note", "Go on", {}, true, "(Note from ZelkAI: went back.)",
            kRecapHeading + "\n- The person: Make a clock\n- You: Done: a clock.\n\n(Note from ZelkAI: went back.)\n\nGo on", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetConversation();
        builder::RunFiles files(support());
        if (c.staleConversation) {
            controller->appendChatEntry({ .type = "user", .text = "Make a clock" });
            controller->appendChatEntry({ .type = "event", .text = "Went back" });
            controller->appendChatEntry({ .type = "zelk", .text = "Done: a clock." });
            files.setSessionID("old-session");
            test::writeFile(support() / "session-meta.json", json { { "at", kSeconds - 4000 }, { "context", 10 } }.dump());
        }
        if (c.note)
            files.setPendingNote(c.note);
        auto head = *controller->headCommit();

        auto prompt = send(c.text, c.images);
        ASSERT_TRUE(prompt);
        EXPECT_EQ(request(*prompt), c.prompt);

        auto calls = newCalls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0], "chat.add(..." + json::array({ "user", c.text, c.images, head }).dump() + ")");
        EXPECT_EQ(calls[1], "chat.begin(...[])");
        const auto& kept = controller->entries();
        auto user = std::find_if(kept.rbegin(), kept.rend(), [](const ChatEntry& entry) { return entry.type == "user"; });
        ASSERT_NE(user, kept.rend());
        EXPECT_EQ(*user, (ChatEntry { .type = "user", .text = c.text, .images = c.saved, .version = head }));
        for (const auto& path : c.saved)
            EXPECT_TRUE(fs::is_regular_file(project() / path)) << path;
        EXPECT_EQ(controller->run().request, c.text.empty() ? "(image)" : c.text);
        EXPECT_FALSE(fs::exists(support() / "pending-note.txt")) << "the note is used once";
        EXPECT_EQ(controller->run().usageSession, c.staleConversation ? mainwindow::UsageSession::Fresh : mainwindow::UsageSession::New);
        EXPECT_FALSE(controller->run().planOnly);
    }
}

TEST_F(PersonalizeWindowControllerRequestTest, ANewAppPlansFirstUnlessAPlanWasShownOrPlansAreOff)
{
    struct Case {
        const char* name;
        json flags;
        std::string earlierReply;
        bool secondVersion = false;
        std::optional<std::string> sentence;
    };
    const Case cases[] = {
        { "drafts on", json::object(), "", false, kPlanWithDrafts },
        { "drafts off", { { "plan_draft", false } }, "", false, kPlanOnly },
        { "plans off", { { "plan_diagram", false } }, "", false, std::nullopt },
        { "a plan was shown", json::object(), "Here it is:\n```plan\n{}\n```", false, std::nullopt },
        { "a draft was shown", json::object(), "```draft\n{}\n```", false, std::nullopt },
        { "a second version", json::object(), "", true, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetConversation();
        setFlags(c.flags);
        if (!c.earlierReply.empty())
            controller->appendChatEntry({ .type = "zelk", .text = c.earlierReply });
        if (c.secondVersion)
            addVersion();
        auto prompt = send("A tea timer");
        ASSERT_TRUE(prompt);
        EXPECT_EQ(request(*prompt), c.sentence ? "A tea timer\n\n" + *c.sentence : "A tea timer");
        EXPECT_EQ(controller->run().planOnly, c.sentence.has_value());
    }
}

TEST_F(PersonalizeWindowControllerRequestTest, TheFirstMessageToANewAppLandsInItsOwnChatAndPlansFirst)
{
    // The notes app has had its plan already.
    controller->appendChatEntry({ .type = "user", .text = "A notes app" });
    controller->appendChatEntry({ .type = "zelk", .text = "Here it is:\n```plan\n{}\n```" });
    auto notesChat = support() / "chat.json";
    auto notesText = test::readFile(notesChat);

    // Two new apps one after the other, each made with its first message.
    for (std::string text : { "A tea timer", "A weather board" }) {
        SCOPED_TRACE(text);
        controller->newAppFlow().createApp(text, {}, std::nullopt);
        ASSERT_TRUE(env.loop.runUntil([&] { return !controller->run().process && !controller->run().working; }, 30s));
        env.loop.runUntilIdle();
        ASSERT_NE(support() / "chat.json", notesChat);

        // Its own chat holds the message and, the app being new, it planned first.
        auto kept = mainwindow::decodeChatEntries(test::readFile(support() / "chat.json"));
        ASSERT_TRUE(kept);
        ASSERT_FALSE(kept->empty());
        EXPECT_EQ(kept->front().type, "user");
        EXPECT_EQ(kept->front().text, text);
        EXPECT_EQ(controller->entries().front().text, text);
        EXPECT_TRUE(controller->run().planOnly);

        // The page showed the new app's chat before the message, and nothing replaced it after.
        auto calls = newCalls();
        auto added = std::find_if(calls.begin(), calls.end(),
            [&](const std::string& call) { return call.starts_with("chat.add(...[\"user\"," + json(text).dump()); });
        ASSERT_NE(added, calls.end());
        EXPECT_NE(std::find_if(calls.begin(), added, [](const std::string& call) { return call.starts_with("chat.load("); }), added);
        EXPECT_EQ(std::find_if(added, calls.end(), [](const std::string& call) { return call.starts_with("chat.load("); }), calls.end());
    }
    EXPECT_EQ(test::readFile(notesChat), notesText);
}

TEST_F(PersonalizeWindowControllerRequestTest, ARequestIsRecordedWithItsIdKindAndTheLanguageOfThePerson)
{
    const std::string spanish = "Quiero que el reloj muestre también la fecha de hoy en letras grandes";
    auto prompt = send(spanish);
    ASSERT_TRUE(prompt);
    auto context = prompt->substr(0, prompt->find(kSeparator));
    const std::string language = "\n- The person writes in Spanish: reply in Spanish.";
    ASSERT_GT(context.size(), language.size());
    EXPECT_EQ(context.substr(context.size() - language.size()), language);
    addVersion();
    send("Make it blue");

    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].request.kind, mainwindow::UsageRequestKind::Build);
    EXPECT_EQ(started[1].request.kind, mainwindow::UsageRequestKind::Change);
    for (const auto& start : started) {
        EXPECT_TRUE(std::regex_match(start.request.id, std::regex("[0-9a-f]{16}"))) << start.request.id;
        EXPECT_EQ(start.appId, notes);
    }
    EXPECT_NE(started[0].request.id, started[1].request.id);
    EXPECT_EQ(started[0].remembered, spanish);
    EXPECT_EQ(started[1].remembered, "Make it blue");
    EXPECT_FALSE(controller->run().usageRequest) << "the ended turn reported its request once";
    EXPECT_EQ(controller->run().fixAttempts, 0);
}

TEST_F(PersonalizeWindowControllerRequestTest, ARequestIsDroppedWhileTheBuilderWorksOrCannotBuild)
{
    struct Case {
        const char* name;
        std::function<void(mainwindow::BuilderRunState&)> busy;
    };
    const Case cases[] = {
        { "working", [](auto& run) { run.working = true; } },
        { "an agent process", [this](auto& run) { run.process = std::make_unique<core::ChildProcess>(env.loop); } },
        { "a scripted build", [](auto& run) { run.builtInRunning = true; } },
        { "another conversation viewed", [this](auto&) { controller->setViewing("clipboard"); } },
        { "the prebuilt engine", [](auto&) { registry::setAIMode(registry::ZelkAIMode::Prebuilt); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.busy(controller->run());
        auto before = controller->entries().size();
        controller->sendBuildRequest("Make it blue", { picture("png", "p") });
        EXPECT_TRUE(newCalls().empty());
        EXPECT_EQ(controller->entries().size(), before);
        EXPECT_FALSE(controller->run().lastRun);
        EXPECT_FALSE(fs::exists(support() / "attachments"));
        EXPECT_TRUE(started.empty());
        controller->run().working = false;
        controller->run().process.reset();
        controller->run().builtInRunning = false;
        controller->setViewing(std::nullopt);
        registry::setAIMode(registry::ZelkAIMode::SubscriptionClaude);
    }
}

TEST_F(PersonalizeWindowControllerRequestTest, WithoutAnAgentToRunTheChatSaysSoAndKeepsIt)
{
    fs::remove(env.paths.home / ".local" / "bin" / "claude");
    struct Case {
        registry::ZelkAIMode engine;
        std::string text;
    };
    const Case cases[] = {
        { registry::ZelkAIMode::SubscriptionClaude,
            "I can't find the `claude` command on this computer. Install Claude Code and sign in, then try again." },
        { registry::ZelkAIMode::Credits, "Orvane's builder isn't installed yet. Choose Orvane credits again to install it." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        registry::setAIMode(c.engine);
        controller->sendBuildRequest("Make it blue", { picture("png", "p") });
        EXPECT_EQ(newCalls(), Strings { "chat.add(..." + json::array({ "error", c.text }).dump() + ")" });
        EXPECT_EQ(controller->entries().back(), (ChatEntry { .type = "error", .text = c.text }));
        EXPECT_FALSE(controller->run().working);
        EXPECT_FALSE(fs::exists(support() / "attachments"));
        EXPECT_TRUE(started.empty());
    }
}

TEST_F(PersonalizeWindowControllerRequestTest, AFolderThatCannotBePreparedEndsTheTurnWithAnErrorReply)
{
    fs::remove(project() / "CLAUDE.md");
    fs::create_directories(project() / "CLAUDE.md" / "in the way");
    auto head = *controller->headCommit();
    auto before = controller->entries().size();
    EXPECT_FALSE(send("Make it blue", { picture("png", "p") }));

    auto calls = newCalls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], "chat.add(..." + json::array({ "user", "Make it blue", Strings { picture("png", "p") }, head }).dump() + ")");
    EXPECT_EQ(calls[1], "chat.begin(...[])");
    EXPECT_EQ(calls[2], "chat.running(...[false])");
    std::smatch finish;
    ASSERT_TRUE(std::regex_match(calls[3], finish, std::regex(R"(chat\.finish\(\.\.\.\[(.*)\]\))")));
    auto reply = json::parse(finish[1].str());
    EXPECT_EQ(reply["text"].get<std::string>().rfind("Could not prepare the experience folder: ", 0), 0u) << reply;
    EXPECT_EQ(reply["error"], true);
    // The builder waits again: the composer gets its state.
    EXPECT_EQ(calls[4].rfind("chat.mode(", 0), 0u);

    const auto& kept = controller->entries();
    ASSERT_EQ(kept.size(), before + 1) << "the person's message is shown but not kept";
    EXPECT_EQ(kept.back().type, "zelk");
    EXPECT_EQ(kept.back().text, reply["text"]);
    EXPECT_EQ(kept.back().error, true);
    EXPECT_FALSE(fs::exists(support() / "attachments"));
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(controller->run().working);
}

} // namespace
