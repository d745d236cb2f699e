#include "media/SpeechEngine.h"

#include "core/LoadableModule.h"
#include "core/Log.h"

#include <mutex>

namespace media {

SpeechEngine* speechEngine()
{
    static core::LoadableModule module("speech");
    auto engine = module.entry<SpeechEngine>();
    if (!engine.has_value()) {
        static std::once_flag logged;
        std::call_once(logged, [&] { core::logLine("Brenthaw: " + engine.error().message()); });
        return nullptr;
    }
    return engine.value();
}

} // namespace media
