#include "media/SystemAudio.h"

#include "core/Environment.h"

namespace media {

SystemAudio::SystemAudio(core::Environment&) { }

SystemAudio& SystemAudio::shared()
{
    return core::env().shared<SystemAudio>();
}

std::unique_ptr<platform::AudioInput> SystemAudio::open()
{
    return m_factory ? m_factory() : nullptr;
}

} // namespace media
