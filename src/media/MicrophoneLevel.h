#pragma once

#include <cstddef>

namespace media {

// The "listening" level of a buffer: the loudness of its first channel,
// 0 at −55 dB or below, 1 at −10 dB or above. Single precision, as measured.
float rmsOfFirstChannel(const float* samples, std::size_t frames, int channels);
float levelForRms(float rms);

} // namespace media
