#pragma once

#include <memory>

namespace core {
class Environment;
}

namespace media {

class Conversation;

// The program's one conversation slot: the running session, or none. One
// per environment; main thread only.
class CurrentConversation {
public:
    explicit CurrentConversation(core::Environment& environment);
    static CurrentConversation& shared();

    const std::shared_ptr<Conversation>& get() const { return m_session; }
    void set(std::shared_ptr<Conversation> session) { m_session = std::move(session); }
    // Only when it still holds that very session.
    void clear(const Conversation& session);

private:
    std::shared_ptr<Conversation> m_session;
};

} // namespace media
