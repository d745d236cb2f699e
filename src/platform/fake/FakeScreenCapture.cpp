#include "platform/fake/FakeScreenCapture.h"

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

std::optional<VideoFile> FakeScreenCapture::readVideoFile(const std::filesystem::path& file)
{
    auto found = videoFiles.find(file);
    if (found == videoFiles.end())
        return std::nullopt;
    return found->second;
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
