#include "platform/gtk/PulseAudioInput.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <vector>

namespace platform::gtk {

PulseAudioInput::PulseAudioInput(std::string clientName)
    : m_clientName(std::move(clientName))
{
}

PulseAudioInput::~PulseAudioInput()
{
    stop();
}

std::optional<std::string> PulseAudioInput::start(BufferHandler onBuffer)
{
    if (m_stream)
        return "the microphone is open already";
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(kSampleRate);
    spec.channels = 1;
    // Small fragments, so that a level follows the voice and a stop is quick.
    pa_buffer_attr attributes {};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(kBufferFrames * sizeof(float));
    int error = 0;
    m_stream = pa_simple_new(nullptr, m_clientName.c_str(), PA_STREAM_RECORD, nullptr, "microphone", &spec, nullptr, &attributes, &error);
    if (!m_stream)
        return std::string(pa_strerror(error));
    m_stopping = false;
    m_reader = std::thread([this, onBuffer = std::move(onBuffer)] { read(onBuffer); });
    return std::nullopt;
}

void PulseAudioInput::read(BufferHandler onBuffer)
{
    const AudioFormat format { kSampleRate, 1 };
    std::vector<float> buffer(kBufferFrames);
    while (!m_stopping) {
        int error = 0;
        if (pa_simple_read(m_stream, buffer.data(), buffer.size() * sizeof(float), &error) < 0)
            break;
        if (m_stopping)
            break;
        onBuffer(buffer.data(), buffer.size(), format);
    }
}

void PulseAudioInput::stop()
{
    if (!m_stream)
        return;
    m_stopping = true;
    // A read returns within one buffer (about 21 ms).
    if (m_reader.joinable())
        m_reader.join();
    pa_simple_free(m_stream);
    m_stream = nullptr;
}

} // namespace platform::gtk
