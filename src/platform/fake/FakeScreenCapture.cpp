#include "platform/fake/FakeScreenCapture.h"

#include "core/Environment.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace platform::fake {

FakeCaptureStream::FakeCaptureStream(FakeScreenCapture& owner, CaptureSettings settings)
    : settings(std::move(settings))
    , m_owner(owner)
{
    m_owner.streams.push_back(this);
}

FakeCaptureStream::~FakeCaptureStream()
{
    auto& streams = m_owner.streams;
    streams.erase(std::remove(streams.begin(), streams.end(), this), streams.end());
}

void FakeCaptureStream::begin(const std::optional<std::string>& error)
{
    if (onStarted)
        onStarted(error);
}

void FakeCaptureStream::finish(const std::string& bytes)
{
    std::ofstream(settings.file, std::ios::binary) << bytes;
    if (onFinished)
        onFinished();
}

void FakeCaptureStream::stopBySelf(const CaptureError& error)
{
    if (onStopped)
        onStopped(error);
}

std::unique_ptr<CaptureStream> FakeScreenCapture::startCapture(const CaptureSettings& settings)
{
    requests.push_back(settings);
    return std::make_unique<FakeCaptureStream>(*this, settings);
}

void FakeScreenCapture::presentPicker(const std::vector<CaptureChoice>& choices,
    std::function<void(std::optional<CaptureChoice>)> chosen)
{
    pickerShown.push_back(choices);
    m_chosen = std::move(chosen);
}

void FakeScreenCapture::readVideoFile(const std::filesystem::path& file, std::function<void(std::optional<VideoFile>)> done)
{
    reads.push_back(file);
    auto found = videoFiles.find(file);
    std::optional<VideoFile> read;
    if (found != videoFiles.end())
        read = found->second;
    core::env().loop().post([done = std::move(done), read] { done(read); });
}

void FakeScreenCapture::repairFile(const std::filesystem::path& file, const std::filesystem::path& output,
    std::function<void(const std::optional<std::string>& error)> done)
{
    repairs.push_back(file);
    std::error_code error;
    if (!repairError)
        std::filesystem::copy_file(file, output, std::filesystem::copy_options::overwrite_existing, error);
    std::optional<std::string> answer = repairError ? repairError : error ? std::optional<std::string>(error.message()) : std::nullopt;
    if (!answer) {
        auto found = videoFiles.find(file);
        if (found != videoFiles.end())
            videoFiles[output] = found->second;
    }
    core::env().loop().post([done = std::move(done), answer] { done(answer); });
}

void FakeScreenCapture::joinFiles(const std::vector<std::filesystem::path>& files, const std::filesystem::path& output,
    std::function<void(const std::optional<std::string>& error)> done)
{
    joins.push_back(files);
    if (joinError) {
        done(joinError);
        return;
    }
    std::ofstream joined(output, std::ios::binary);
    // As long as the files it holds, of the first one's size.
    std::optional<VideoFile> joinedVideo;
    for (const auto& file : files) {
        auto known = videoFiles.find(file);
        if (known == videoFiles.end())
            continue;
        if (!joinedVideo)
            joinedVideo = VideoFile { 0, known->second.width, known->second.height, known->second.hasSound };
        joinedVideo->duration += known->second.duration;
    }
    if (joinedVideo)
        videoFiles[output] = *joinedVideo;
    for (const auto& file : files) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error))
            continue;
        std::ifstream piece(file, std::ios::binary);
        joined << std::string(std::istreambuf_iterator<char>(piece), {});
    }
    joined.close();
    done(std::nullopt);
}

void FakeScreenCapture::choose(size_t index)
{
    if (!m_chosen || pickerShown.empty() || index >= pickerShown.back().size())
        throw std::logic_error("no picker shows that choice");
    answerPicker(pickerShown.back()[index]);
}

void FakeScreenCapture::cancel()
{
    if (!m_chosen)
        throw std::logic_error("no picker is showing");
    answerPicker(std::nullopt);
}

void FakeScreenCapture::answerPicker(std::optional<CaptureChoice> choice)
{
    auto chosen = std::move(m_chosen);
    m_chosen = nullptr;
    chosen(std::move(choice));
}

} // namespace platform::fake
