#pragma once

#include "platform/DesktopNotifications.h"

#include <optional>
#include <set>
#include <vector>

namespace platform::fake {

// A notification server in memory that answers at once: it keeps what is
// shown, and the test clicks or dismisses as the person would.
class FakeDesktopNotifications final : public DesktopNotifications {
public:
    struct Shown {
        Id id = 0;
        Content content;
    };

    void setDelegate(Delegate* delegate) override { m_delegate = delegate; }
    void checkServer(std::function<void(bool)> answer) override
    {
        ++serverChecks;
        answer(serverRunning);
    }
    void show(const Content& content, std::function<void(core::Result<Id>)> answer) override
    {
        if (!serverRunning || failure) {
            answer(core::Error(failure.value_or("no notification server")));
            return;
        }
        shown.push_back({ ++m_lastId, content });
        displayed.insert(m_lastId);
        answer(m_lastId);
    }
    void close(Id id) override
    {
        closeCalls.push_back(id);
        if (displayed.erase(id) && m_delegate)
            m_delegate->notificationClosed(id);
    }

    // What the person does.
    void click(Id id)
    {
        if (m_delegate)
            m_delegate->notificationClicked(id);
    }
    void dismiss(Id id)
    {
        if (displayed.erase(id) && m_delegate)
            m_delegate->notificationClosed(id);
    }

    bool serverRunning = true;
    // Set: the server refuses to show with this sentence.
    std::optional<std::string> failure;
    int serverChecks = 0;
    std::vector<Shown> shown;
    std::set<Id> displayed;
    std::vector<Id> closeCalls;

private:
    Delegate* m_delegate = nullptr;
    Id m_lastId = 0;
};

} // namespace platform::fake
