#include "media/Microphone.h"

#include "core/Environment.h"

namespace media {

Microphone::Microphone(core::Environment&) { }

Microphone& Microphone::shared()
{
    return core::env().shared<Microphone>();
}

std::unique_ptr<platform::AudioInput> Microphone::open()
{
    return m_factory ? m_factory() : nullptr;
}

} // namespace media
