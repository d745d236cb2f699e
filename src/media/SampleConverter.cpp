#include "media/SampleConverter.h"

#include <algorithm>
#include <cmath>

namespace media {

std::unique_ptr<SampleConverter> SampleConverter::make(const platform::AudioFormat& format)
{
    if (!(format.sampleRate > 0) || !std::isfinite(format.sampleRate) || format.channels <= 0)
        return nullptr;
    std::unique_ptr<SpeechEngine::Resampler> resampler;
    if (format.sampleRate != kOutputRate) {
        auto* engine = speechEngine();
        resampler = engine ? engine->makeResampler() : nullptr;
        if (!resampler)
            return nullptr;
    }
    return std::unique_ptr<SampleConverter>(new SampleConverter(format, std::move(resampler)));
}

SampleConverter::SampleConverter(platform::AudioFormat format, std::unique_ptr<SpeechEngine::Resampler> resampler)
    : m_format(format)
    , m_resampler(std::move(resampler))
{
}

SampleConverter::~SampleConverter() = default;

void SampleConverter::convert(const float* samples, std::size_t frames, std::vector<std::int16_t>& out)
{
    const auto channels = static_cast<std::size_t>(m_format.channels);
    m_mono.resize(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (std::size_t channel = 0; channel < channels; ++channel)
            sum += samples[frame * channels + channel];
        m_mono[frame] = sum / static_cast<float>(channels);
    }
    const std::vector<float>* converted = &m_mono;
    if (m_resampler) {
        double ratio = kOutputRate / m_format.sampleRate;
        m_resampled.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio)) + 64);
        std::size_t used = 0, made = 0;
        while (used < frames) {
            SpeechEngine::Resampler::Step step;
            if (!m_resampler->process(m_mono.data() + used, frames - used, m_resampled.data() + made, m_resampled.size() - made, ratio, step))
                break;
            used += step.used;
            made += step.made;
            if (made == m_resampled.size())
                m_resampled.resize(m_resampled.size() * 2);
            if (step.used == 0 && step.made == 0)
                break;
        }
        m_resampled.resize(made);
        converted = &m_resampled;
    }
    out.reserve(out.size() + converted->size());
    for (float value : *converted)
        out.push_back(static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0f, 32767.0f / 32768.0f) * 32768.0f)));
}

} // namespace media
