#pragma once

#include "mainwindow/ShortcutRecorders.h"

namespace core {
class Environment;
}

namespace app {

// The main window's shortcut recorder: the program's ShortcutRecorder and its refusals.
class MainWindowShortcutRecorders final : public mainwindow::ShortcutRecorders {
public:
    explicit MainWindowShortcutRecorders(core::Environment& environment) : m_environment(environment) { }

    std::unique_ptr<Recording> startRecording(Done done) override;
    std::optional<std::string> refusal(const std::string& text) const override;

    // Installs one for the main window of `environment`.
    static void install(core::Environment& environment);

private:
    core::Environment& m_environment;
};

} // namespace app
