#include "builder/TestTools.h"

#include "builder/ExperienceTestServer.h"
#include "builder/ProjectEdits.h"
#include "builder/RealRuns.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/PageReports.h"
#include "registry/FolderSlug.h"
#include "registry/Projects.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace std::chrono_literals;

namespace builder {

namespace {

using json = nlohmann::json;

constexpr auto kPressSettle = 400ms;
constexpr auto kEvalSettle = 600ms;
constexpr auto kCopySettle = 600ms;

constexpr const char* kNoTestRunning = "No test running (it ends after 60 s without tools): call try first.";
constexpr const char* kCallTryFirst = "Call try first.";
constexpr const char* kWindowGone = "The app's window went away: call try again.";
constexpr const char* kDefaultCopy = "Hello";

// Arguments of another JSON type count as absent.
std::optional<std::string> stringArgument(const json& arguments, const char* key)
{
    auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

bool flagArgument(const json& arguments, const char* key)
{
    auto found = arguments.find(key);
    return found != arguments.end() && found->is_boolean() && found->get<bool>();
}

std::vector<std::string> listArgument(const json& arguments, const char* key)
{
    auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_array()
        || !std::all_of(found->begin(), found->end(), [](const json& item) { return item.is_string(); }))
        return {};
    return found->get<std::vector<std::string>>();
}

void answerText(const TestToolCaller::Completion& completion, const std::string& text, bool isError)
{
    completion(json::array({ host::textContent(text) }), isError);
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

// The page report of the window the holder names when the step runs.
void reportPage(const std::shared_ptr<core::WeakPtr<host::HTMLExperienceWindowController>>& holder, bool loaded,
    std::vector<std::string> errors, const TestToolCaller::Completion& completion)
{
    auto* controller = holder->get();
    if (!controller) {
        answerText(completion, kWindowGone, true);
        return;
    }
    controller->probePage(loaded, std::move(errors), completion);
}

} // namespace

TestTools::TestTools(core::Environment& environment)
    : TestTools(environment.loop(), &environment.shared<ExperienceTestServer>())
{
}

TestTools::TestTools(core::EventLoop& loop, ExperienceTestServer* server)
    : m_loop(loop)
    , m_server(server)
{
}

TestTools& TestTools::shared()
{
    return core::env().shared<TestTools>();
}

void TestTools::callTestTool(const std::string& name, const json& arguments, Completion completion)
{
    auto& controllers = host::AppControllers::shared();
    auto project = registry::projectOfApp(controllers.currentAppController().appId());
    if (project) {
        host::AppCreation creation;
        registry::adoptProjectFolders(*project, creation);
    }
    // Adopting may have replaced the current app's controller: take it afterwards.
    auto& current = controllers.currentAppController();

    if (name == "add_piece") {
        auto window = stringArgument(arguments, "window").value_or("window");
        auto answer = addPiece(stringArgument(arguments, "folder").value_or(""), window, stringArgument(arguments, "name"));
        answerText(completion, answer.text, answer.isError);
        return;
    }

    // Deferred steps read the controller here when they run.
    auto holder = std::make_shared<core::WeakPtr<Controller>>(current.weakPtr());
    auto piece = stringArgument(arguments, "piece");
    if (project && piece && !piece->empty()) {
        auto appId = registry::appIdForProjectFolder(registry::folderSlug(*piece), *project);
        if (!appId)
            appId = registry::appIdForProjectFolder(*piece, *project);
        auto* controller = appId ? controllers.appController(*appId) : nullptr;
        if (!controller) {
            std::vector<std::string> folders;
            for (const auto& [id, folder] : registry::projectAppFolders(*project))
                folders.push_back(folder);
            std::sort(folders.begin(), folders.end());
            answerText(completion, "No piece " + *piece + " in this project. Its pieces: " + joined(folders, ", ") + ".", true);
            return;
        }
        *holder = controller->weakPtr();
    }

    if (name == "try") {
        auto appId = holder->get()->appId();
        controllers.reloadAppIfStyleChanged(appId);
        if (auto* controller = controllers.appController(appId))
            *holder = controller->weakPtr();
        if (!holder->get()) {
            answerText(completion, kWindowGone, true);
            return;
        }
        runTry(holder, arguments, completion);
        return;
    }
    auto* controller = holder->get();
    if ((name == "press" || name == "eval") && !controller->isTesting()) {
        answerText(completion, kNoTestRunning, true);
        return;
    }
    if (name == "press") {
        runPress(holder, arguments, completion);
    } else if (name == "eval") {
        runEval(holder, arguments, completion);
    } else if (name == "copy") {
        runCopy(holder, arguments, completion);
    } else if (name == "delete") {
        auto answer = deleteProjectFile(stringArgument(arguments, "path").value_or(""));
        answerText(completion, answer.text, answer.isError);
    } else if (name == "run_now") {
        realruns::runNow(*controller, arguments, m_loop, completion);
    } else if (name == "access") {
        realruns::reportAccess(*controller, completion);
    } else if (name == "check_provides") {
        realruns::checkProvides(*controller, checkAppProvides, listArgument(arguments, "removing"), completion);
    } else if (name == "resolve") {
        realruns::resolveIssues(*controller, arguments, completion);
    } else {
        answerText(completion, "Unknown tool " + name, true);
    }
}

void TestTools::runTry(const Holder& holder, const json& arguments, const Completion& completion)
{
    auto* controller = holder->get();
    controller->armTest(stringArgument(arguments, "target"));
    controller->setTestAlone(flagArgument(arguments, "alone"));
    std::erase_if(m_tested, [controller](const core::WeakPtr<Controller>& tested) {
        return !tested.get() || tested.get() == controller;
    });
    m_tested.push_back(controller->weakPtr());

    platform::Rect beside;
    if (mainWindowFrame)
        beside = mainWindowFrame().value_or(platform::Rect {});
    controller->checkPage(true, true, beside, [holder, completion](host::CheckResult result) {
        reportPage(holder, result.loaded, std::move(result.errors), completion);
    });
}

void TestTools::runPress(const Holder& holder, const json& arguments, const Completion& completion)
{
    auto& loop = m_loop;
    holder->get()->testPress(listArgument(arguments, "keys"), [&loop, holder, completion](std::vector<std::string> problems) {
        loop.postDelayed(kPressSettle, [holder, completion, problems = std::move(problems)] {
            reportPage(holder, true, problems, completion);
        });
    });
}

void TestTools::runEval(const Holder& holder, const json& arguments, const Completion& completion)
{
    auto& loop = m_loop;
    auto* controller = holder->get();
    auto logged = controller->testLog().size();
    controller->testEval(stringArgument(arguments, "js").value_or(""), stringArgument(arguments, "target"),
        [&loop, holder, completion, logged](std::string text, bool isError) {
            loop.postDelayed(kEvalSettle, [holder, completion, logged, text = std::move(text), isError] {
                auto answer = text;
                auto* controller = holder->get();
                if (controller && controller->testLog().size() > logged) {
                    const auto& log = controller->testLog();
                    answer += "\nactions: " + joined({ log.begin() + static_cast<std::ptrdiff_t>(logged), log.end() }, " | ");
                }
                answerText(completion, answer, isError);
            });
        });
}

void TestTools::runCopy(const Holder& holder, const json& arguments, const Completion& completion)
{
    auto* controller = holder->get();
    if (!controller->isTesting()) {
        answerText(completion, kCallTryFirst, true);
        return;
    }
    controller->testCopy(stringArgument(arguments, "text").value_or(kDefaultCopy));
    m_loop.postDelayed(kCopySettle, [holder, completion] { reportPage(holder, true, {}, completion); });
}

void TestTools::endTestSessions()
{
    auto tested = std::move(m_tested);
    m_tested.clear();
    for (const auto& weak : tested)
        if (auto* controller = weak.get())
            controller->endTest();
    // The turn is over: nothing reaches the app through the test server until the next one.
    if (m_server)
        m_server->stopTestServer();
}

} // namespace builder
