#pragma once

#include "platform/ScreenCapture.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::fake {

class FakeScreenCapture;

// A capture that does what the test says, when it says so: it begins, fails,
// finishes its file or ends by itself only through the calls below.
class FakeCaptureStream final : public CaptureStream {
public:
    FakeCaptureStream(FakeScreenCapture& owner, CaptureSettings settings);
    ~FakeCaptureStream() override;

    void stop() override { ++stopRequests; }
    std::optional<core::TimePoint> firstFrameTime() const override { return firstFrame; }

    bool refused() const override { return m_refused; }
    std::optional<VideoFile> written() const override { return writtenVideo; }
    std::optional<std::string> pointerUntracked() const override { return untrackedPointer; }
    std::optional<std::string> clicksUnheard() const override { return unheardClicks ? unheardClicks : untrackedPointer; }
    bool pointerFromFrames() const override { return framesTellPointer; }
    std::optional<Point> framePointer() const override { return pointerInFrames; }

    // The capture begins, or cannot begin with the error.
    void begin(const std::optional<std::string>& error = std::nullopt);
    // The desktop refuses to share the screen, with the error.
    void refuse(const std::string& error)
    {
        m_refused = true;
        begin(error);
    }
    // The file is complete (after stop()): it is written with `bytes`.
    void finish(const std::string& bytes = "video");
    // The capture ends by itself.
    void stopBySelf(const CaptureError& error);

    const CaptureSettings settings;
    int stopRequests = 0;
    std::optional<core::TimePoint> firstFrame;
    // What the capture tells it wrote.
    std::optional<VideoFile> writtenVideo;
    std::optional<std::string> untrackedPointer;
    std::optional<std::string> unheardClicks;
    // The pointer comes with the frames, at this place (none: not told yet).
    bool framesTellPointer = false;
    std::optional<Point> pointerInFrames;

private:
    FakeScreenCapture& m_owner;
    bool m_refused = false;
};

// Captures and a picker that wait for the test.
class FakeScreenCapture final : public ScreenCapture {
public:
    std::optional<std::string> unavailableReason() override
    {
        return available ? std::nullopt : std::optional<std::string>(unavailableText);
    }
    std::unique_ptr<CaptureStream> startCapture(const CaptureSettings& settings) override;
    void presentPicker(const std::vector<CaptureChoice>& choices,
        std::function<void(std::optional<CaptureChoice>)> chosen) override;
    // What the test put in `videoFiles`, on a later turn of the main loop.
    void readVideoFile(const std::filesystem::path& file, std::function<void(std::optional<VideoFile>)> done) override;
    // Writes the bytes of the files (those that are files) one after the
    // other, as long as they are together, and answers at once; or answers
    // `joinError` and writes nothing.
    void joinFiles(const std::vector<std::filesystem::path>& files, const std::filesystem::path& output,
        std::function<void(const std::optional<std::string>& error)> done) override;

    // The live captures, oldest first; a destroyed one leaves the list.
    std::vector<FakeCaptureStream*> streams;
    // Every capture asked for, in order, whether it still lives or not.
    std::vector<CaptureSettings> requests;
    bool available = true;
    std::string unavailableText = "recording the screen needs what this computer lacks";
    std::map<std::filesystem::path, VideoFile> videoFiles;
    std::optional<std::string> joinError;
    // The files of each join asked for.
    std::vector<std::vector<std::filesystem::path>> joins;
    // Copies the file as it is, or answers `repairError`.
    void repairFile(const std::filesystem::path& file, const std::filesystem::path& output,
        std::function<void(const std::optional<std::string>& error)> done) override;
    std::optional<std::string> repairError;
    std::vector<std::filesystem::path> repairs;
    // Files read so far, in order.
    std::vector<std::filesystem::path> reads;

    // The picker: what it showed each time, and whether one is showing.
    std::vector<std::vector<CaptureChoice>> pickerShown;
    bool isPicking() const { return static_cast<bool>(m_chosen); }
    // The person takes one of the choices shown, or cancels; a picker must be showing.
    void choose(size_t index);
    void cancel();

private:
    void answerPicker(std::optional<CaptureChoice> choice);

    std::function<void(std::optional<CaptureChoice>)> m_chosen;
};

} // namespace platform::fake
