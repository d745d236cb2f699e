#include "app/MainWindowShortcutRecorders.h"

#include "app/ShortcutRecorder.h"
#include "app/ShortcutTexts.h"
#include "core/Environment.h"
#include "core/Identity.h"

namespace app {

namespace {

class RecorderRecording final : public mainwindow::ShortcutRecorders::Recording {
public:
    explicit RecorderRecording(std::unique_ptr<ShortcutRecorder> recorder) : m_recorder(std::move(recorder)) { }
    void stop() override { m_recorder->stopShortcutRecorder(); }

private:
    std::unique_ptr<ShortcutRecorder> m_recorder;
};

} // namespace

std::unique_ptr<mainwindow::ShortcutRecorders::Recording> MainWindowShortcutRecorders::startRecording(Done done)
{
    return std::make_unique<RecorderRecording>(ShortcutRecorder::startShortcutRecorder(m_environment, std::move(done)));
}

std::optional<std::string> MainWindowShortcutRecorders::refusal(const std::string& text) const
{
    return shortcutRefusal(text, core::Identity::shared().appDisplayName());
}

void MainWindowShortcutRecorders::install(core::Environment& environment)
{
    environment.shared<mainwindow::ShortcutRecorderSlot>().recorders = std::make_unique<MainWindowShortcutRecorders>(environment);
}

} // namespace app
