#pragma once

#include "core/Result.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace platform {
class ContentRuleList;
}

namespace host {

// The content rule list "ZelkAIOffline" that blocks every http, https, ws and
// wss load in the pages of apps without Internet access. One per process,
// compiled on the first request; requests made meanwhile wait for it. It
// sees the loads of a page and of its dedicated workers only: web views have
// no shared or service workers, whose loads would pass it by.
class OfflineRule {
public:
    static constexpr const char* kIdentifier = "ZelkAIOffline";

    explicit OfflineRule(core::Environment& environment);
    ~OfflineRule();
    static OfflineRule& shared();

    static const std::string& rulesJSON();

    // Queues the waiter; the first request starts the compilation. Waiters run
    // in request order once it ends, whatever its outcome.
    void request(std::function<void()> waiter);

    // The compiled list, or null.
    const std::shared_ptr<platform::ContentRuleList>& list() const { return m_list; }
    bool compilationFailed() const { return m_failed; }
    // Compiled, or ended without a list: loads need not wait any more.
    bool isSettled() const { return m_list != nullptr || m_failed; }

private:
    void compiled(core::Result<std::shared_ptr<platform::ContentRuleList>> result);

    core::Environment& m_environment;
    std::vector<std::function<void()>> m_waiters;
    std::shared_ptr<platform::ContentRuleList> m_list;
    bool m_failed = false;
    std::shared_ptr<bool> m_alive;
};

} // namespace host
