#include "media/SampleConverter.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace media {

std::unique_ptr<SampleConverter> SampleConverter::make(const platform::AudioFormat& format)
{
    if (!(format.sampleRate > 0) || !std::isfinite(format.sampleRate) || format.channels <= 0)
        return nullptr;
    SRC_STATE* resampler = nullptr;
    if (format.sampleRate != kOutputRate) {
        int error = 0;
        resampler = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
        if (!resampler)
            return nullptr;
    }
    return std::unique_ptr<SampleConverter>(new SampleConverter(format, resampler));
}

SampleConverter::SampleConverter(platform::AudioFormat format, SRC_STATE* resampler)
    : m_format(format)
    , m_resampler(resampler)
{
}

SampleConverter::~SampleConverter()
{
    if (m_resampler)
        src_delete(m_resampler);
}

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
            SRC_DATA data {};
            data.data_in = m_mono.data() + used;
            data.input_frames = static_cast<long>(frames - used);
            data.data_out = m_resampled.data() + made;
            data.output_frames = static_cast<long>(m_resampled.size() - made);
            data.src_ratio = ratio;
            if (src_process(m_resampler, &data) != 0)
                break;
            used += static_cast<std::size_t>(data.input_frames_used);
            made += static_cast<std::size_t>(data.output_frames_gen);
            if (made == m_resampled.size())
                m_resampled.resize(m_resampled.size() * 2);
            if (data.input_frames_used == 0 && data.output_frames_gen == 0)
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
