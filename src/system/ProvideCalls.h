#pragma once

#include "core/EventLoop.h"
#include "core/Result.h"
#include "core/WeakPtr.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace sys {

// Runs the function an app's background.js registered with provide(name, fn)
// for another app (or the builder's check), bounded by 10 s, and keeps the
// calls in flight so that an ask that would wait on itself can be refused.
// One per environment; main thread only.
class ProvideCalls {
public:
    static constexpr std::chrono::seconds kTimeLimit { 10 };
    // Looks while the background page still loads.
    static constexpr std::chrono::milliseconds kPageLookInterval { 50 };
    static constexpr int kPageLooks = 100;
    // Looks again while the page has not registered the function.
    static constexpr std::chrono::milliseconds kFunctionLookInterval { 100 };
    static constexpr int kFunctionLooks = 30;

    // A call in flight: which app waits on which.
    struct Ask {
        std::uint64_t ticket = 0;
        std::string askingAppId;
        std::string answeringAppId;
        bool operator==(const Ask&) const = default;
    };

    // Whether the function runs, or the call only makes sure it is registered.
    enum class Run { CheckOnly, Call };
    // Whether the answerer's background page is brought in line first (the
    // app's own), or used as it is (a page that another part runs).
    enum class Page { Refreshed, AsItIs };
    // The answer (null included), or one sentence.
    using Completion = std::function<void(core::Result<nlohmann::json> answer)>;

    explicit ProvideCalls(core::Environment& environment);
    ~ProvideCalls();
    ProvideCalls(const ProvideCalls&) = delete;
    ProvideCalls& operator=(const ProvideCalls&) = delete;
    static ProvideCalls& shared();

    // Starts or refreshes the answerer's background page and calls its
    // function for `name` with `input`; the answer is checked against
    // `outputShape` (path "answer"). Returns at once; the completion runs
    // exactly once, within the time limit. A failure, or an answer in the
    // wrong shape, is also noted in the answerer's activity journal.
    void runProvide(host::HTMLExperienceWindowController& answerer, const std::string& name, const nlohmann::json& input,
        const std::string& askingAppId, const std::string& askingAppName, const nlohmann::json& outputShape, Run run,
        Completion completion, Page page = Page::Refreshed);

    // Adds a call to the asks in flight and gives its ticket (from 1, never repeated).
    std::uint64_t registerAsk(const std::string& askingAppId, const std::string& answeringAppId);
    const std::vector<Ask>& asksInFlight() const { return m_asks; }

    // Whether `from`, following the asks in flight from asker to answerer,
    // reaches `to`: `from` already waits, directly or through other apps, on `to`.
    bool askWouldLoop(const std::string& from, const std::string& to) const { return askWouldLoop(m_asks, from, to); }
    static bool askWouldLoop(const std::vector<Ask>& asks, const std::string& from, const std::string& to);

    // The script run in the background page, with the arguments name, input
    // (JSON text) and run (1 or 0). It answers {answer: JSON text},
    // {failure: message}, or {missing: true} while the function isn't
    // registered; the host looks again then, since a hidden page's own
    // timers are slowed down.
    static std::string provideScript();

private:
    struct Call;
    struct Context;
    void waitForBackgroundPage(std::uint64_t ticket);
    void callProvideScript(std::uint64_t ticket);
    void handleProvideAnswer(const std::shared_ptr<const Context>& context, core::Result<std::string> result);
    void finishProvideCall(std::uint64_t ticket, core::Result<nlohmann::json> answer);

    core::EventLoop& m_loop;
    std::vector<Ask> m_asks;
    std::uint64_t m_lastTicket = 0;
    std::map<std::uint64_t, std::unique_ptr<Call>> m_calls;
    core::WeakPtrFactory<ProvideCalls> m_weakFactory { this };
};

} // namespace sys
