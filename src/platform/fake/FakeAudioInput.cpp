#include "platform/fake/FakeAudioInput.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform::fake {

namespace {

std::uint32_t readLittle(const char* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

} // namespace

FakeAudioInput::FakeAudioInput(std::vector<float> samples, AudioFormat format)
    : m_samples(std::move(samples))
    , m_format(format)
{
}

std::optional<FakeAudioInput> FakeAudioInput::fromWav(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return std::nullopt;
    int encoding = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::string id = bytes.substr(at, 4);
        std::size_t size = readLittle(&bytes[at + 4], 4);
        std::size_t body = at + 8;
        size = std::min(size, bytes.size() - body);
        if (id == "fmt " && size >= 16) {
            encoding = static_cast<int>(readLittle(&bytes[body], 2));
            channels = static_cast<int>(readLittle(&bytes[body + 2], 2));
            rate = readLittle(&bytes[body + 4], 4);
            bits = static_cast<int>(readLittle(&bytes[body + 14], 2));
            // The extensible form names the encoding in its sub-format.
            if (encoding == 0xFFFE && size >= 26)
                encoding = static_cast<int>(readLittle(&bytes[body + 24], 2));
        } else if (id == "data" && channels > 0) {
            std::vector<float> samples;
            if (encoding == 1 && bits == 16) {
                for (std::size_t i = 0; i + 1 < size; i += 2)
                    samples.push_back(static_cast<std::int16_t>(readLittle(&bytes[body + i], 2)) / 32768.0f);
            } else if (encoding == 3 && bits == 32) {
                samples.resize(size / 4);
                std::memcpy(samples.data(), &bytes[body], samples.size() * 4);
            } else {
                return std::nullopt;
            }
            samples.resize(samples.size() / channels * channels);
            return FakeAudioInput(std::move(samples), AudioFormat { static_cast<double>(rate), channels });
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

std::optional<std::string> FakeAudioInput::start(BufferHandler onBuffer)
{
    ++starts;
    if (failure)
        return failure;
    m_handler = std::move(onBuffer);
    return std::nullopt;
}

std::size_t FakeAudioInput::framesLeft() const
{
    return m_samples.size() / m_format.channels - m_position;
}

bool FakeAudioInput::deliver(std::size_t frames)
{
    std::size_t count = std::min(frames, framesLeft());
    if (!m_handler || count == 0)
        return false;
    // A copy, so that a handler that keeps the pointer is caught by the sanitizers.
    std::vector<float> lent(m_samples.begin() + static_cast<std::ptrdiff_t>(m_position * m_format.channels),
        m_samples.begin() + static_cast<std::ptrdiff_t>((m_position + count) * m_format.channels));
    m_position += count;
    m_handler(lent.data(), count, m_format);
    return true;
}

void FakeAudioInput::deliverAll(std::size_t frames)
{
    while (deliver(frames)) {
    }
}

void FakeAudioInput::deliverSilence(std::size_t frames)
{
    if (!m_handler)
        return;
    std::vector<float> silence(frames * m_format.channels, 0.0f);
    m_handler(silence.data(), frames, m_format);
}

} // namespace platform::fake
