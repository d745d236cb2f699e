#include "platform/gtk/EspeakModule.h"
#include "platform/gtk/loadable/espeak/EspeakSpeechBackend.h"

#include "core/LoadableModule.h"

namespace platform::gtk {

namespace {

class EspeakModuleEntry final : public EspeakModule {
public:
    std::vector<SpeechVoice> voices() override { return EspeakSpeechBackend::engine().voices; }
    std::unique_ptr<SpeechSynthesizer> makeSynthesizer(core::EventLoop& loop, LogLine log) override
    {
        return std::make_unique<EspeakSpeechBackend>(loop, log);
    }
};

EspeakModuleEntry g_entry;

} // namespace

} // namespace platform::gtk

ZELKAI_MODULE_ENTRY(espeak)
{
    // The engine starts on the thread that loads the module.
    platform::gtk::EspeakSpeechBackend::engine();
    return static_cast<platform::gtk::EspeakModule*>(&platform::gtk::g_entry);
}
