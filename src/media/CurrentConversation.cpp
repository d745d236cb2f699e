#include "media/CurrentConversation.h"

#include "core/Environment.h"
#include "media/Conversation.h"

namespace media {

CurrentConversation::CurrentConversation(core::Environment&) { }

CurrentConversation& CurrentConversation::shared()
{
    return core::env().shared<CurrentConversation>();
}

void CurrentConversation::clear(const Conversation& session)
{
    if (m_session.get() == &session)
        m_session.reset();
}

} // namespace media
