#pragma once

#include <filesystem>
#include <string>

namespace host {

class HTMLExperienceWindowController;

// What a subsystem hears of the apps' lives: it overrides what concerns it
// and registers with HostServices. Observers are called on the main thread in
// the order they were added; every method does nothing unless overridden.
class AppLifecycleObserver {
public:
    virtual ~AppLifecycleObserver() = default;

    // The app's pages are about to load or reload (start, show, file change,
    // page check): what runs beside the pages starts afresh from the manifest
    // and the settings.
    virtual void appPagesWillLoad(HTMLExperienceWindowController&) { }
    // startApp is done: the pages are loading and the app object has started.
    virtual void appDidStart(HTMLExperienceWindowController&) { }
    // showApp goes ahead: the person is now using the app.
    virtual void appWillShow(HTMLExperienceWindowController&) { }
    // The app was switched on, by applyAppOnOff or by being shown while off.
    virtual void appTurnedOn(HTMLExperienceWindowController&) { }
    // The app was switched off; its window is closed. Nothing of it may run.
    virtual void appTurnedOff(HTMLExperienceWindowController&) { }
    // The app's window was closed (hidden).
    virtual void appDidClose(HTMLExperienceWindowController&) { }
    // tearDown closed the app; what runs for it elsewhere stops now.
    virtual void appWillTearDown(HTMLExperienceWindowController&) { }
    // tearDown marked the app torn down.
    virtual void appDidTearDown(HTMLExperienceWindowController&) { }
    // A builder test run of the app began: what the app keeps (its
    // documents) is worked on in a test copy from now on.
    virtual void testRunStarted(HTMLExperienceWindowController&) { }
    // The run ended: the test copy goes, and what runs beside the pages
    // starts afresh outside the test.
    virtual void testRunEnded(HTMLExperienceWindowController&) { }
    // The program was granted Accessibility while the app runs.
    virtual void accessibilityGranted(HTMLExperienceWindowController&) { }

    // A new app was made and started.
    virtual void appCreated(HTMLExperienceWindowController&) { }
    // A new app was granted a folder to read and watch as it was made.
    virtual void appGrantedFolder(HTMLExperienceWindowController&, const std::filesystem::path&) { }
    // A torn-down app is about to lose its folder: its connections go.
    virtual void appWillBeTrashed(const std::string& /*appId*/) { }
    // An app was deleted and is gone from every list.
    virtual void appDeleted(const std::string& /*appId*/) { }
    // An app's data was cleared: its connections go.
    virtual void appDataCleared(const std::string& /*appId*/) { }
    // The documents under a store key belong to no app any more (its only
    // app was trashed, or the app's data was cleared).
    virtual void storeDocumentsReleased(const std::string& /*storeKey*/) { }
};

} // namespace host
