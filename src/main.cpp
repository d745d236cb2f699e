#include "app/AppDelegate.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/GLibEventLoop.h"
#include "core/Identity.h"
#include "core/InformationFile.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/OwnedProcesses.h"
#include "core/Paths.h"
#include "core/Process.h"
#include "core/UserDefaults.h"
#include "mainwindow/OrvaneSettings.h"
#include "media/Contacts.h"
#include "media/LocationAsk.h"
#include "media/MicWatch.h"
#include "media/Microphone.h"
#include "media/SystemAudio.h"
#include "platform/Application.h"
#include "platform/gtk/EdsContactsStore.h"
#include "platform/gtk/DesktopPermissions.h"
#include "platform/gtk/EdsMailAccounts.h"
#include "platform/gtk/GeoclueLocationService.h"
#include "platform/gtk/NominatimReverseGeocoder.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/PulseAudioInput.h"
#include "platform/gtk/PulseRecordingStreams.h"
#include "platform/gtk/SystemAudioTap.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    core::ignoreBrokenPipes();
    core::keepFreedMemoryForReuse();
    // A library that ends the process with exit() leaves a line saying so.
    core::logExitCalls();
    // As does a signal that would end it without a word.
    core::logQuietEndings();
    platform::gtk::GtkPlatform::selectX11Backend();

    auto info = core::InformationFile::fromEnvironment();
    core::Identity identity(info);
    std::string bundleIdentifier = identity.bundleIdentifier().empty() ? "app.zelkai.ZelkAI" : identity.bundleIdentifier();
    auto paths = core::Paths::fromEnvironment();

    core::GLibEventLoop loop;
    core::UserDefaults defaults(loop, core::UserDefaults::fileFor(paths.configHome, bundleIdentifier));
    core::NotificationCenter notifications(loop);
    platform::gtk::GtkPlatform platform(bundleIdentifier, paths.cacheHome / "zelkai" / bundleIdentifier / "icons",
        paths.configHome / "autostart", identity.appDisplayName());
    core::Environment environment(loop, paths, info, defaults, notifications, platform);
    core::ScopedEnvironment installed(environment);
    media::Contacts::shared().setStore(std::make_unique<platform::gtk::EdsContactsStore>(loop));
    mainwindow::OrvaneSettings::setMailAccounts(std::make_shared<platform::gtk::EdsMailAccounts>());
    // The location service knows the program by its desktop entry; what its agent
    // answers is the location permission of the whole program.
    auto location = std::make_unique<platform::gtk::GeoclueLocationService>(loop, platform::gtk::GeoclueLocationService::kProgramDesktopId);
    location->setAgentObserver([&platform](platform::gtk::DesktopPermissions::AgentAnswer answer) {
        platform.desktopPermissions().noteLocationAnswer(answer);
    });
    media::LocationAsk::shared().setService(std::move(location));
    media::LocationAsk::shared().setGeocoder(std::make_unique<platform::gtk::NominatimReverseGeocoder>(loop));

    // Dictation hears the sound server's default source.
    media::Microphone::shared().setFactory([name = identity.appDisplayName()] {
        return std::make_unique<platform::gtk::PulseAudioInput>(name);
    });
    // A conversation's other side is what the other programs play.
    media::SystemAudio::shared().setFactory([name = identity.appDisplayName()] {
        return std::make_unique<platform::gtk::SystemAudioTap>(name);
    });
    // Who else records, as the sound server tells.
    media::MicWatch::shared().setStreams(std::make_unique<platform::gtk::PulseRecordingStreams>(loop, identity.appDisplayName()));
    auto& delegate = environment.shared<app::AppDelegate>();
    platform.application().onReopen = [&delegate] { delegate.applicationShouldHandleReopen(true); };
    platform.application().onOpenURLs = [&delegate](const std::vector<std::string>& urls) { delegate.openURLs(urls); };
    // Ctrl+Q in a window quits as the tray's Quit does: a desktop without a tray has no other.
    platform.application().onQuitKey = [&delegate] { delegate.quitClicked(); };
    int status = platform.run(argc, argv, [&delegate] { delegate.applicationDidFinishLaunching(); });
    // The loop has ended (the quit item, SIGTERM or SIGINT): recordings are
    // finished, then nothing posted runs any more.
    delegate.applicationWillTerminate();
    // What the apps' commands and servers started ends with the program, wherever it went.
    core::OwnedProcesses::endAllProcesses();
    // What workers were asked to write is written before the process ends.
    if (!core::DispatchQueue::finishAllQueued(std::chrono::steady_clock::now() + std::chrono::seconds(10)))
        core::logLine("ZelkAI: work queued on workers was still running as the program ended");
    defaults.flush();
    // Every part has written its state as it changed: the process ends here,
    // without taking its objects apart while workers may still finish jobs
    // that report to the main loop.
    std::fflush(nullptr);
    std::_Exit(status);
}
