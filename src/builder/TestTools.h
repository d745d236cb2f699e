#pragma once

#include "builder/RealRuns.h"
#include "builder/TestToolCaller.h"
#include "core/WeakPtr.h"
#include "platform/Window.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace core {
class Environment;
class EventLoop;
} // namespace core

namespace host {
class HTMLExperienceWindowController;
}

namespace builder {

// The builder's test tools: which app a call acts on (the current app, or
// the piece of its project that `piece` names), the test session of that
// app's window (try, press, eval, copy), the project edits (delete,
// add_piece) and what acts on the app for real (run_now, access,
// check_provides, resolve). Main thread only.
class ExperienceTestServer;

class TestTools final : public TestToolCaller {
public:
    explicit TestTools(core::Environment& environment);
    // `server`, when there is one, stops when the agent's turn ends.
    explicit TestTools(core::EventLoop& loop, ExperienceTestServer* server = nullptr);
    TestTools(const TestTools&) = delete;
    TestTools& operator=(const TestTools&) = delete;

    static TestTools& shared();

    void callTestTool(const std::string& name, const nlohmann::json& arguments, Completion completion) override;

    // The main window's frame, beside which `try` opens the app; while this
    // is empty or answers none, the app opens as if beside a zero rectangle.
    std::function<std::optional<platform::Rect>()> mainWindowFrame;

    // What check_provides runs; while empty, the tool answers that the check
    // isn't available.
    realruns::ProvidesCheck checkAppProvides;

    // The agent's process ended: every window the tools tested leaves its
    // session, and the test server stops.
    void endTestSessions();

private:
    using Controller = host::HTMLExperienceWindowController;
    using Holder = std::shared_ptr<core::WeakPtr<Controller>>;

    void runTry(const Holder& holder, const nlohmann::json& arguments, const Completion& completion);
    void runPress(const Holder& holder, const nlohmann::json& arguments, const Completion& completion);
    void runEval(const Holder& holder, const nlohmann::json& arguments, const Completion& completion);
    void runCopy(const Holder& holder, const nlohmann::json& arguments, const Completion& completion);

    core::EventLoop& m_loop;
    ExperienceTestServer* m_server;
    std::vector<core::WeakPtr<Controller>> m_tested;
};

} // namespace builder
