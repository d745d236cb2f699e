#pragma once

#include "platform/Permissions.h"

#include <map>
#include <vector>

namespace platform::fake {

// Permissions in memory: every kind is allowed, and its devices usable,
// unless the test sets its state; a prompt waits for the test to answer as the person would, and the
// answer becomes the kind's state.
class FakePermissions final : public Permissions {
public:
    PermissionState status(const std::string& kind) const override
    {
        auto found = states.find(kind);
        return found == states.end() ? PermissionState::Allowed : found->second;
    }
    void request(const std::string& kind, std::function<void(bool)> answer) override
    {
        prompts.push_back(kind);
        m_waiting.push_back({ kind, std::move(answer) });
    }

    // At once: as `devices` has it, else refused when the kind is.
    void checkDevices(const std::string& kind, std::function<void(DeviceAccess)> answer) override
    {
        auto found = devices.find(kind);
        if (found != devices.end())
            answer(found->second);
        else
            answer(status(kind) == PermissionState::Refused ? DeviceAccess::Refused : DeviceAccess::Usable);
    }

    bool isPrompting() const { return !m_waiting.empty(); }
    // The person answers the oldest prompt; there must be one.
    void answer(bool granted)
    {
        auto prompt = std::move(m_waiting.front());
        m_waiting.erase(m_waiting.begin());
        states[prompt.kind] = granted ? PermissionState::Allowed : PermissionState::Refused;
        prompt.answer(granted);
    }

    std::map<std::string, PermissionState> states;
    std::map<std::string, DeviceAccess> devices;
    // Every kind a prompt was shown for, in order.
    std::vector<std::string> prompts;

private:
    struct Waiting {
        std::string kind;
        std::function<void(bool)> answer;
    };
    std::vector<Waiting> m_waiting;
};

} // namespace platform::fake
