#include "host/OfflineRule.h"

#include "core/Environment.h"
#include "core/Log.h"
#include "platform/Platform.h"
#include "platform/WebView.h"

namespace host {

OfflineRule::OfflineRule(core::Environment& environment)
    : m_environment(environment)
    , m_alive(std::make_shared<bool>(true))
{
}

OfflineRule::~OfflineRule()
{
    *m_alive = false;
}

OfflineRule& OfflineRule::shared()
{
    return core::env().shared<OfflineRule>();
}

const std::string& OfflineRule::rulesJSON()
{
    static const std::string rules = R"([{"trigger":{"url-filter":"^https?://"},"action":{"type":"block"}},{"trigger":{"url-filter":"^wss?://"},"action":{"type":"block"}}])";
    return rules;
}

void OfflineRule::request(std::function<void()> waiter)
{
    bool first = m_waiters.empty();
    m_waiters.push_back(std::move(waiter));
    if (!first)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_environment.platform().webViews().compileContentRuleList(kIdentifier, rulesJSON(),
        [this, alive](core::Result<std::shared_ptr<platform::ContentRuleList>> result) {
            if (alive.expired())
                return;
            compiled(std::move(result));
        });
}

void OfflineRule::compiled(core::Result<std::shared_ptr<platform::ContentRuleList>> result)
{
    if (!result.has_value())
        core::logLine("ZelkAI: offline rule didn't compile: " + result.error().message());
    m_list = result.has_value() ? result.value() : nullptr;
    m_failed = m_list == nullptr;
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (auto& waiter : waiters)
        if (waiter)
            waiter();
}

} // namespace host
