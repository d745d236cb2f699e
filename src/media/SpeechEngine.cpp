#include "media/SpeechEngine.h"

#include "core/LoadableModule.h"

namespace media {

SpeechEngine* speechEngine()
{
    static core::LoadableModule module("speech");
    auto engine = module.entry<SpeechEngine>();
    return engine.has_value() ? engine.value() : nullptr;
}

} // namespace media
