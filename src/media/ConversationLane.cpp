#include "media/ConversationLane.h"

#include "media/MicrophoneLevel.h"
#include "media/SampleConverter.h"

namespace media {

// The worker's side: only ever touched on the worker.
struct ConversationLane::Recognition {
    std::unique_ptr<SpeechDecoder> decoder;
    std::unique_ptr<SampleConverter> converter;
    std::vector<std::int16_t> converted;

    std::vector<SpeechDecoder::Utterance> take(const std::vector<float>& samples, const platform::AudioFormat& format)
    {
        // One converter per source format, made again when it changes.
        if (!converter || !(converter->format() == format))
            converter = SampleConverter::make(format);
        if (!converter || !decoder)
            return {};
        converted.clear();
        converter->convert(samples.data(), samples.size() / static_cast<std::size_t>(format.channels), converted);
        return decoder->feed(converted.data(), converted.size());
    }
};

ConversationLane::ConversationLane(std::string who, core::EventLoop& loop)
    : m_who(std::move(who))
    , m_loop(loop)
    , m_recognition(std::make_shared<Recognition>())
{
}

ConversationLane::~ConversationLane()
{
    *m_alive = false;
}

void ConversationLane::start(std::function<void(std::optional<std::string> failure)> started, Utterances heard)
{
    m_heard = std::move(heard);
    {
        std::lock_guard lock(m_lock);
        m_open = true;
    }
    m_worker.async([recognition = m_recognition, &loop = m_loop, alive = m_alive, started = std::move(started)] {
        std::string error;
        recognition->decoder = SpeechDecoder::open(error);
        std::optional<std::string> failure;
        if (!recognition->decoder)
            failure = error;
        loop.post([alive, started, failure] {
            if (*alive)
                started(failure);
        });
    });
}

void ConversationLane::feed(const float* samples, std::size_t frames, const platform::AudioFormat& format)
{
    std::lock_guard lock(m_lock);
    if (!m_open || frames == 0 || format.channels <= 0 || !(format.sampleRate > 0))
        return;
    double seconds = static_cast<double>(frames) / format.sampleRate;
    if (!m_origin)
        m_origin = m_loop.wallNow() - std::chrono::duration_cast<core::WallTime::duration>(std::chrono::duration<double>(seconds));
    if (m_loudness.size() >= kLoudnessLimit)
        m_loudness.erase(m_loudness.begin(), m_loudness.begin() + kLoudnessDropped);
    m_loudness.emplace_back(m_fed, rmsOfFirstChannel(samples, frames, format.channels));
    m_fed += seconds;
    // The source may lend the buffer only for this call.
    std::vector<float> copy(samples, samples + frames * static_cast<std::size_t>(format.channels));
    m_worker.async([recognition = m_recognition, copy = std::move(copy), format, &loop = m_loop, alive = m_alive, this] {
        auto utterances = recognition->take(copy, format);
        if (utterances.empty())
            return;
        loop.post([alive, utterances, this] {
            if (*alive && m_heard)
                m_heard(utterances);
        });
    });
}

bool ConversationLane::isQuiet(core::WallTime from, core::WallTime to) const
{
    std::lock_guard lock(m_lock);
    if (!m_origin)
        return true;
    double a = std::chrono::duration<double>(from - *m_origin).count();
    double b = std::chrono::duration<double>(to - *m_origin).count();
    if (m_fed < b)
        return false;
    for (const auto& [at, rms] : m_loudness)
        if (a <= at && at <= b && rms > kQuietRms)
            return false;
    return true;
}

std::optional<core::WallTime> ConversationLane::origin() const
{
    std::lock_guard lock(m_lock);
    return m_origin;
}

std::size_t ConversationLane::loudnessCount() const
{
    std::lock_guard lock(m_lock);
    return m_loudness.size();
}

void ConversationLane::close(std::function<void()> closed)
{
    {
        std::lock_guard lock(m_lock);
        m_open = false;
    }
    m_worker.async([recognition = m_recognition, &loop = m_loop, alive = m_alive, closed = std::move(closed), this] {
        std::vector<SpeechDecoder::Utterance> utterances;
        if (recognition->decoder)
            utterances = recognition->decoder->finish();
        loop.post([alive, utterances, closed, this] {
            if (!*alive)
                return;
            if (!utterances.empty() && m_heard)
                m_heard(utterances);
            closed();
        });
    });
}

} // namespace media
