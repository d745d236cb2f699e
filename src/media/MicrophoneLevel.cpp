#include "media/MicrophoneLevel.h"

#include <algorithm>
#include <cmath>

namespace media {

float rmsOfFirstChannel(const float* samples, std::size_t frames, int channels)
{
    if (frames == 0 || channels <= 0)
        return 0;
    float sum = 0;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sample = samples[frame * static_cast<std::size_t>(channels)];
        sum += sample * sample;
    }
    return std::sqrt(sum / static_cast<float>(frames));
}

float levelForRms(float rms)
{
    float level = (20.0f * std::log10(std::max(rms, 1e-7f)) + 55.0f) / 45.0f;
    if (level > 1.0f)
        return 1.0f;
    if (level <= 0.0f)
        return 0.0f;
    return level;
}

} // namespace media
